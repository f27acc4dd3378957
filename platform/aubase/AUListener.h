// Parameter-change notices: a unit (or a host) announces that a parameter
// changed with AUParameterListenerNotify; listeners registered for that
// parameter are told on the run loop of their choice (cf/CFRunLoop.h).
//
// Delivery:
// - A notice is never delivered inside AUParameterListenerNotify: it marks
//   the parameter pending for each registration of the same (unit, id,
//   scope, element) and returns. The listener's run loop delivers pending
//   parameters when the thread runs it in the listener's mode, on a timer of
//   the listener's notification interval.
// - At most one delivery per registration per interval: notices that come
//   while a parameter is pending merge into one. The value passed to the
//   listener's proc is the parameter's value at delivery, read with
//   AudioUnitGetParameter, so the latest value wins (0 when the unit
//   answers an error). The read is a call of the unit like a host's, with
//   no lock held: the unit's close waits for it as for any call
//   (Components.h), and what the unit tells the host as the read ends
//   comes with no lock of the listeners' held, so the host's procedure may
//   wait for a lock the host closes the unit under.
// - Within one delivery round the parameters come in the order of their
//   first pending notice.
// - A registration is (listener, object, parameter); the proc gets the
//   object given at registration. Removing a registration, disposing of the
//   listener, or closing the parameter's unit drops what was pending for it:
//   no call reaches an object after its removal returned (on the listener's
//   own thread; a proc call already running on it elsewhere finishes).
//
// Threads: every call here may be made on any thread. AUParameterListenerNotify
// neither blocks nor allocates for the listeners (a few atomic operations),
// so units may notify from the audio thread; the receiver the host installed
// on the unit runs at once, on the notifying thread (Components.h). The
// other calls take a lock, and all but AUListenerForgetUnit may allocate.
// Procs run with no lock held and may call any of these functions.
#pragma once

#include "aubase/AudioUnitTypes.h"
#include "core/ProcessWide.h"

struct AUParameterListenerObject;
typedef AUParameterListenerObject* AUParameterListenerRef;

typedef void (*AUParameterListenerProc)(void* refCon, void* object, const AudioUnitParameter* parameter,
                                        AudioUnitParameterValue value);

// Makes a listener whose proc is called with refCon on `runLoop` (null: the
// calling thread's) while it runs in `mode` (null: the default mode), at
// most once per parameter every `notificationInterval` seconds (at least
// 0.001). paramErr for a null proc or out-pointer, or an interval that is
// negative or not a finite number; *outListener is then null.
LUMRA_PROCESS_API OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon, CFRunLoopRef runLoop,
                                            CFStringRef mode, Float32 notificationInterval,
                                            AUParameterListenerRef* outListener);
// Drops the listener's registrations and anything pending; the listener may
// not be used afterwards. paramErr for an unknown listener; otherwise it
// cannot fail, also when memory runs out.
LUMRA_PROCESS_API OSStatus AUListenerDispose(AUParameterListenerRef listener);

// Registers (object, parameter) with the listener; registering the same pair
// again changes nothing. paramErr for an unknown listener or null parameter.
LUMRA_PROCESS_API OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                                  const AudioUnitParameter* parameter);
// Removes that registration and what was pending for it (nothing when it
// does not exist). paramErr for an unknown listener or null parameter.
LUMRA_PROCESS_API OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                                     const AudioUnitParameter* parameter);

// Announces a change of `parameter`: first, at once and on this thread, to
// the receiver the host installed on the parameter's unit
// (AudioUnitSetParameterChangeProc; `object` is passed to it), then to the
// listeners as above. A registration of `sendingListener` (when not null)
// with `object` is left out: the sender need not hear its own change.
// paramErr for a null parameter or a unit that is not open.
LUMRA_PROCESS_API OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* object,
                                                     const AudioUnitParameter* parameter);

// Drops every registration naming `unit`, so that a later unit at the same
// address inherits none of them. CloseComponent calls it before the unit
// goes. It cannot fail, also when memory runs out: the registrations are
// unknown to every call and delivery at once, and leave the registry with
// the next change that finds memory.
LUMRA_PROCESS_API void AUListenerForgetUnit(AudioUnit unit);
