// Parameter listeners: delivery on the listener's run loop only, never inside
// the notifying call, merged within the notification interval with the latest
// value, filtered by (unit, id, scope, element) and object; removal, disposal
// and closing the unit drop pending notices.
#include <atomic>
#include <cmath>
#include <new>
#include <thread>

#include "ListenerRecorder.h"
#include "ProbeDevice.h"

namespace probe {
namespace {

using listen::Delivery;
using listen::Listener;
using listen::Recorder;
using listen::RunFor;
using listen::RunUntil;
using listen::SetAndNotify;

using ListenerTest = ProbeTest;

// Braces fill AudioUnitParameter in its field order: unit, id, scope, element. Tests that leave
// out the last two arguments work in global scope, element 0.
AudioUnitParameter Param(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope = kAudioUnitScope_Global,
                         AudioUnitElement element = 0)
{
    return {unit, id, scope, element};
}

TEST_F(ListenerTest, NothingArrivesInsideNotifyThenTheValueArrivesOnThisThread)
{
    // The recorder is declared before the listener that refers to it, so it is destroyed after it.
    // The tests below keep this order.
    Recorder rec;
    Listener l(rec);
    int editor = 0;
    ASSERT_EQ(l.Add(&editor, Param(unit, 5)), noErr);
    SetAndNotify(Param(unit, 5), 0.5f);
    // The run loop has not run since the notice, so a delivery counted here could only have come
    // from inside the notifying call.
    EXPECT_EQ(rec.Count(), 0u);
    ASSERT_TRUE(RunUntil([&] { return rec.Count() == 1; }));
    const Delivery d = rec.Got()[0];
    EXPECT_EQ(d.thread, std::this_thread::get_id());
    EXPECT_EQ(d.object, &editor);
    EXPECT_EQ(d.parameter.mAudioUnit, unit);
    EXPECT_EQ(d.parameter.mParameterID, 5u);
    EXPECT_EQ(d.parameter.mScope, kAudioUnitScope_Global);
    EXPECT_EQ(d.parameter.mElement, 0u);
    EXPECT_EQ(d.value, 0.5f);
}

TEST_F(ListenerTest, OnVirtualTimeDeliveryKeepsToTheIntervalWithoutWaiting)
{
    // From here the clock is expected to start at 500 and to advance by exactly the time each run
    // loop call asks for, which is why the bounds below can be a millisecond or two wide.
    LumraVirtualTimeBegin(500.0);
    {
        // The inner block destroys the listener and the recorder while virtual time is still on.
        Recorder rec;
        Listener l(rec, 0.04f);
        ASSERT_EQ(l.Add(nullptr, Param(unit, 3)), noErr);
        SetAndNotify(Param(unit, 3), 0.25f);
        // With an interval of 0.04, the notice sent at 500.000 must still be pending at 500.039
        // and be delivered by 500.041.
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.039, false);
        EXPECT_EQ(rec.Count(), 0u);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.002, false);
        ASSERT_EQ(rec.Count(), 1u);
        // A notice right after a delivery waits a whole interval.
        SetAndNotify(Param(unit, 3), 0.5f);
        // The second notice is sent at 500.041. Whether its interval counts from there or from the
        // delivery at about 500.040, it falls due between 500.080 and 500.081, so the checks at
        // 500.079 and 500.083 lie on either side.
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.038, false);
        EXPECT_EQ(rec.Count(), 1u);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.004, false);
        ASSERT_EQ(rec.Count(), 2u);
        EXPECT_EQ(rec.Got()[1].value, 0.5f);
        // The four runs add up to 0.039 + 0.002 + 0.038 + 0.004 = 0.083 seconds, so no run ended
        // early or added time of its own.
        EXPECT_NEAR(CFAbsoluteTimeGetCurrent(), 500.083, 1e-9);
    }
    LumraVirtualTimeEnd();
}

TEST_F(ListenerTest, NoticesWithinOneIntervalMergeAndTheLatestValueWins)
{
    Recorder rec;
    Listener l(rec, 0.02f);
    ASSERT_EQ(l.Add(nullptr, Param(unit, 7)), noErr);
    for (int i = 1; i <= 100; ++i)
        SetAndNotify(Param(unit, 7), float(i));
    // The value is read at delivery: a change made after the last notice is
    // what arrives.
    ASSERT_EQ(AudioUnitSetParameter(unit, 7, kAudioUnitScope_Global, 0, 250.0f, 0), noErr);
    ASSERT_TRUE(RunUntil([&] { return rec.Count() >= 1; }));
    RunFor(0.1);  // five more intervals: nothing else was pending
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Got()[0].value, 250.0f);
}

TEST_F(ListenerTest, OnlyTheRegisteredUnitIdScopeAndElementArrive)
{
    // A second instance from the same entry point, so that a notice for its parameter 5 differs
    // from the registered one in the unit alone.
    AudioUnit other = nullptr;
    ASSERT_EQ(OpenComponentInstance(ProbeEntry, &other), noErr);
    Recorder rec;
    Listener l(rec);
    int a = 0;
    ASSERT_EQ(l.Add(&a, Param(unit, 5)), noErr);
    ASSERT_EQ(l.Add(&a, Param(unit, 5)), noErr);  // again: still one registration
    ASSERT_EQ(l.Add(&a, Param(unit, 3, kAudioUnitScope_Output, 0)), noErr);
    // Each differs from a registration in one field only.
    const AudioUnitParameter strangers[] = {
        Param(unit, 6), Param(unit, 5, kAudioUnitScope_Output, 0), Param(unit, 5, kAudioUnitScope_Global, 1),
        Param(other, 5), Param(unit, 3), Param(unit, 3, kAudioUnitScope_Output, 1),
    };
    // The strangers are notified before the two real parameters. Since delivery follows the order
    // of first notice, one that slipped through would come ahead of parameter 5 and upset the
    // indexes below as well as the count.
    for (const AudioUnitParameter& p : strangers)
        EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);
    SetAndNotify(Param(unit, 5), 0.25f);
    SetAndNotify(Param(unit, 3, kAudioUnitScope_Output, 0), 0.75f);
    // Everything pending goes out in one round, so strangers would be here.
    ASSERT_TRUE(RunUntil([&] { return rec.Count() >= 2; }));
    // RunUntil stops as soon as two deliveries are in, so running on gives a surplus one the time
    // to show up before the count is compared.
    RunFor(0.05);
    const auto got = rec.Got();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].parameter.mParameterID, 5u);
    EXPECT_EQ(got[0].value, 0.25f);
    EXPECT_EQ(got[1].parameter.mParameterID, 3u);
    EXPECT_EQ(got[1].parameter.mScope, kAudioUnitScope_Output);
    EXPECT_EQ(got[1].value, 0.75f);
    EXPECT_EQ(CloseComponent(other), noErr);
}

TEST_F(ListenerTest, EachObjectRegisteredForAParameterHearsOfIt)
{
    Recorder rec;
    Listener l(rec);
    // Only the addresses of these two matter: they are the objects that tell two registrations of
    // one parameter apart. The values are never read.
    int a = 0, b = 0;
    ASSERT_EQ(l.Add(&a, Param(unit, 9)), noErr);
    ASSERT_EQ(l.Add(&b, Param(unit, 9)), noErr);
    SetAndNotify(Param(unit, 9), 1.0f);
    ASSERT_TRUE(RunUntil([&] { return rec.Count() >= 2; }));
    RunFor(0.05);
    const auto got = rec.Got();
    ASSERT_EQ(got.size(), 2u);
    // The test requires two different objects but leaves open which of them hears first.
    EXPECT_NE(got[0].object, got[1].object);

    // Removing one object's registration keeps the other's.
    ASSERT_EQ(l.Remove(&a, Param(unit, 9)), noErr);
    SetAndNotify(Param(unit, 9), 2.0f);
    ASSERT_TRUE(RunUntil([&] { return rec.Count() >= 3; }));
    RunFor(0.05);
    ASSERT_EQ(rec.Count(), 3u);
    EXPECT_EQ(rec.Got()[2].object, &b);
}

TEST_F(ListenerTest, TheSenderIsNotToldItsOwnChange)
{
    Recorder rec;
    Listener l(rec);
    int a = 0, b = 0;
    ASSERT_EQ(l.Add(&a, Param(unit, 1)), noErr);
    ASSERT_EQ(l.Add(&b, Param(unit, 1)), noErr);
    const AudioUnitParameter p = Param(unit, 1);
    // The sender is named by listener and object together. Only the registration of &a is passed
    // over; &b hears of the change although it is registered on the same listener.
    EXPECT_EQ(AUParameterListenerNotify(l.ref, &a, &p), noErr);
    ASSERT_TRUE(RunUntil([&] { return rec.Count() >= 1; }));
    RunFor(0.05);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Got()[0].object, &b);
}

TEST_F(ListenerTest, ParametersArriveInTheOrderOfTheirFirstNotice)
{
    Recorder rec;
    Listener l(rec);
    for (AudioUnitParameterID id = 0; id < 10; ++id)
        ASSERT_EQ(l.Add(nullptr, Param(unit, id)), noErr);
    // Ids 3 and 7 are notified twice. The second notice merges into the pending one and does not
    // move it, so 7, 3, 9, 3, 7, 0 arrives as 7, 3, 9, 0.
    for (AudioUnitParameterID id : {7u, 3u, 9u, 3u, 7u, 0u})
        SetAndNotify(Param(unit, id), float(id));
    ASSERT_TRUE(RunUntil([&] { return rec.Count() >= 4; }));
    RunFor(0.05);
    EXPECT_EQ(rec.Ids(), (std::vector<AudioUnitParameterID>{7, 3, 9, 0}));
}

TEST_F(ListenerTest, RemovalDisposalAndClosingDropWhatWasPending)
{
    AudioUnit closing = nullptr;
    ASSERT_EQ(OpenComponentInstance(ProbeEntry, &closing), noErr);
    Recorder rec, disposedRec;
    // The listener to be disposed of has its own recorder, so a late delivery to it cannot be
    // mistaken for one from the listener that stays.
    Listener l(rec), disposed(disposedRec);
    ASSERT_EQ(l.Add(nullptr, Param(unit, 2)), noErr);
    ASSERT_EQ(l.Add(nullptr, Param(closing, 2)), noErr);
    ASSERT_EQ(l.Add(nullptr, Param(unit, 4)), noErr);  // the one that arrives
    ASSERT_EQ(disposed.Add(nullptr, Param(unit, 4)), noErr);

    // All three notices go out before the run loop gets a turn, so each is still pending when the
    // removal, the disposal and the closing below take place.
    SetAndNotify(Param(unit, 2), 1.0f);
    SetAndNotify(Param(closing, 2), 1.0f);
    SetAndNotify(Param(unit, 4), 1.0f);
    ASSERT_EQ(l.Remove(nullptr, Param(unit, 2)), noErr);
    ASSERT_EQ(l.Remove(nullptr, Param(unit, 2)), noErr);  // gone already: no error
    disposed.Dispose();
    // The listener still holds its registration for this unit; closing the unit alone has to drop
    // the notice.
    ASSERT_EQ(CloseComponent(closing), noErr);

    ASSERT_TRUE(RunUntil([&] { return rec.Count() >= 1; }));
    RunFor(0.05);
    // Parameter 4 was pending alongside the dropped ones. Its arrival shows that a round did run,
    // so the absence of the others is not just a matter of timing.
    EXPECT_EQ(rec.Ids(), std::vector<AudioUnitParameterID>{4});
    EXPECT_EQ(disposedRec.Count(), 0u);

    // Registering again after a removal works as before.
    ASSERT_EQ(l.Add(nullptr, Param(unit, 2)), noErr);
    SetAndNotify(Param(unit, 2), 3.0f);
    ASSERT_TRUE(RunUntil([&] { return rec.Count() >= 2; }));
    EXPECT_EQ(rec.Got()[1].value, 3.0f);
}

TEST_F(ListenerTest, AProcMayDisposeOfItsListenerMidRound)
{
    struct Context {
        AUParameterListenerRef listener = nullptr;
        int calls = 0;
    } ctx;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // AUListenerCreate takes. Its state travels through refCon instead.
    const auto proc = [](void* refCon, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
        auto* c = static_cast<Context*>(refCon);
        ++c->calls;
        EXPECT_EQ(AUListenerDispose(c->listener), noErr);
    };
    // The reference is written into the context that the proc reads. Delivery needs the run loop,
    // which first runs further down, so the field is filled before any call.
    ASSERT_EQ(AUListenerCreate(proc, &ctx, nullptr, nullptr, 0.01f, &ctx.listener), noErr);
    for (AudioUnitParameterID id = 0; id < 3; ++id) {
        const AudioUnitParameter p = Param(unit, id);
        ASSERT_EQ(AUListenerAddParameter(ctx.listener, nullptr, &p), noErr);
        SetAndNotify(p, 1.0f);
    }
    ASSERT_TRUE(RunUntil([&] { return ctx.calls >= 1; }));
    RunFor(0.05);
    // Three parameters were pending. The first call disposes of the listener, and the other two
    // must then be dropped even though their round had already begun.
    EXPECT_EQ(ctx.calls, 1);
}

// A proc that throws (out of memory in an editor's control, say) ends its
// own delivery there, not the run loop it runs on; later notices arrive.
TEST_F(ListenerTest, AProcThatThrowsEndsItsDeliveryAndLaterNoticesArrive)
{
    int calls = 0;
    const auto proc = [](void* refCon, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
        // The count goes up before the throw, so the first wait below sees the failed call too.
        if (++*static_cast<int*>(refCon) == 1)
            throw std::bad_alloc();
    };
    AUParameterListenerRef listener = nullptr;
    ASSERT_EQ(AUListenerCreate(proc, &calls, nullptr, nullptr, 0.01f, &listener), noErr);
    const AudioUnitParameter p = Param(unit, 4);
    ASSERT_EQ(AUListenerAddParameter(listener, nullptr, &p), noErr);
    SetAndNotify(p, 0.25f);
    // Returning from this wait shows that the exception did not pass through the run loop into the
    // test. The second wait then shows that the listener still delivers.
    EXPECT_TRUE(RunUntil([&] { return calls == 1; }));
    SetAndNotify(p, 0.5f);
    EXPECT_TRUE(RunUntil([&] { return calls == 2; }));
    EXPECT_EQ(AUListenerDispose(listener), noErr);
}

TEST_F(ListenerTest, TheHostsReceiverIsStillCalledAtOnce)
{
    int hostCalls = 0;
    ASSERT_EQ(AudioUnitSetParameterChangeProc(
                  unit, [](void* refCon, void*, const AudioUnitParameter*) { ++*static_cast<int*>(refCon); },
                  &hostCalls),
              noErr);
    Recorder rec;
    Listener l(rec);
    ASSERT_EQ(l.Add(nullptr, Param(unit, 8)), noErr);
    SetAndNotify(Param(unit, 8), 0.125f);
    // The host's proc has already run once although the run loop has not, while the listener's
    // delivery is still pending.
    EXPECT_EQ(hostCalls, 1);
    EXPECT_EQ(rec.Count(), 0u);
    ASSERT_TRUE(RunUntil([&] { return rec.Count() == 1; }));
    // The listener's round must not call the host's proc a second time.
    EXPECT_EQ(hostCalls, 1);
}

TEST_F(ListenerTest, ABadArgumentIsRefusedWithNothingMade)
{
    Recorder rec;
    const auto proc = Recorder::Proc;
    // NaN compares false with every number, so a test for a negative interval does not catch it,
    // and infinity is not negative either. Both need a refusal of their own.
    const float nan = NAN, inf = INFINITY;
    struct Case {
        AUParameterListenerProc proc;
        Float32 interval;
        bool out;
    };
    const Case cases[] = {{nullptr, 0.04f, true}, {proc, -0.01f, true}, {proc, nan, true},
                          {proc, inf, true},      {proc, 0.04f, false}};
    for (const Case& c : cases) {
        // Starts as a non-null value, so finding null afterwards proves that the failed call
        // cleared it.
        AUParameterListenerRef made = reinterpret_cast<AUParameterListenerRef>(&rec);
        EXPECT_EQ(AUListenerCreate(c.proc, &rec, nullptr, nullptr, c.interval, c.out ? &made : nullptr), paramErr)
            << c.interval;
        if (c.out) {
            EXPECT_EQ(made, nullptr);
        }
    }
    // Something that is not a run loop.
    CFDataRef notALoop = CFDataCreate(kCFAllocatorDefault, nullptr, 0);
    AUParameterListenerRef made = nullptr;
    EXPECT_EQ(AUListenerCreate(proc, &rec, reinterpret_cast<CFRunLoopRef>(const_cast<CFDataObject*>(notALoop)),
                               nullptr, 0.04f, &made),
              paramErr);
    CFRelease(notALoop);

    const AudioUnitParameter p = Param(unit, 1);
    Listener l(rec);
    // A non-null reference that AUListenerCreate never returned. Adding, removing and disposing
    // must each answer it with paramErr.
    auto* unknown = reinterpret_cast<AUParameterListenerRef>(&rec);
    EXPECT_EQ(AUListenerAddParameter(nullptr, nullptr, &p), paramErr);
    EXPECT_EQ(AUListenerAddParameter(unknown, nullptr, &p), paramErr);
    EXPECT_EQ(AUListenerAddParameter(l.ref, nullptr, nullptr), paramErr);
    EXPECT_EQ(AUListenerRemoveParameter(unknown, nullptr, &p), paramErr);
    // A missing parameter pointer is an error, unlike removing a valid parameter that is not
    // registered, which returns noErr.
    EXPECT_EQ(AUListenerRemoveParameter(l.ref, nullptr, nullptr), paramErr);
    EXPECT_EQ(AUListenerDispose(nullptr), paramErr);
    EXPECT_EQ(AUListenerDispose(unknown), paramErr);

    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, nullptr), paramErr);
    const AudioUnitParameter noUnit = Param(nullptr, 1);
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &noUnit), paramErr);
}

// --- threads ---

TEST_F(ListenerTest, ThreadedDeliveryHappensOnlyOnTheListenersRunLoop)
{
    // A "user-interface" thread makes one listener on its own loop; this
    // thread makes another that names the other thread's loop.
    Recorder own, named;
    // Set before ready, as are the thread id and the first registration. Once this thread sees
    // ready as true, it can use the loop and notify without missing that listener.
    std::atomic<CFRunLoopRef> uiLoop{nullptr};
    std::atomic<bool> ready{false}, done{false};
    std::thread::id uiThread;
    const AudioUnitParameter p = Param(unit, 11);
    std::thread ui([&] {
        uiThread = std::this_thread::get_id();
        Listener l(own);
        EXPECT_EQ(l.Add(nullptr, p), noErr);
        uiLoop = CFRunLoopGetCurrent();
        ready = true;
        // Keeps the loop of this thread turning, since both listeners depend on it for their
        // deliveries.
        RunUntil([&] { return done.load(); });
    });
    while (!ready)
        std::this_thread::yield();
    {
        // The block ends this listener before done is set, so the loop it names still belongs to a
        // running thread when it goes.
        Listener l(named, 0.01f, uiLoop.load());
        ASSERT_EQ(l.Add(nullptr, p), noErr);
        SetAndNotify(p, 0.5f);
        // This thread's loop delivers nothing of either listener.
        RunFor(0.05);
        // Waits by sleeping, not by running this thread's loop, and gives up after 20 seconds so
        // that a lost delivery fails the counts below instead of hanging.
        const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + 20;
        while ((own.Count() < 1 || named.Count() < 1) && CFAbsoluteTimeGetCurrent() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    ui.join();
    ASSERT_EQ(own.Count(), 1u);
    ASSERT_EQ(named.Count(), 1u);
    EXPECT_EQ(own.Got()[0].thread, uiThread);
    EXPECT_EQ(named.Got()[0].thread, uiThread);
    EXPECT_EQ(named.Got()[0].value, 0.5f);
}

TEST_F(ListenerTest, ThreadedNotifiersNeverGetTwoDeliveriesWithinAnInterval)
{
    constexpr Float32 kInterval = 0.04f;
    Recorder rec;
    Listener l(rec, kInterval);
    // Notifying threads use ids 10 * t + k, that is 0 to 4, 10 to 14 and so on up to 54, so 99
    // belongs to none of them and is shared by all six.
    const AudioUnitParameter shared = Param(unit, 99);
    ASSERT_EQ(l.Add(nullptr, shared), noErr);
    constexpr int kThreads = 6;
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < 5; ++k)
            ASSERT_EQ(l.Add(nullptr, Param(unit, AudioUnitParameterID(10 * t + k))), noErr);

    // Each thread changes its own five parameters and the shared one, over
    // and over, until the shared one has been delivered a few times.
    std::atomic<bool> stop{false};
    std::vector<std::thread> notifiers;
    // The thread number is captured by value because the loop variable changes, and then ends,
    // while the threads are still running.
    for (int t = 0; t < kThreads; ++t)
        notifiers.emplace_back([&, t] {
            for (int round = 1; !stop.load(); ++round) {
                for (int k = 0; k < 5; ++k)
                    SetAndNotify(Param(unit, AudioUnitParameterID(10 * t + k)), float(round));
                // The shared parameter is notified without being set, so its timing is checked
                // below but not its value.
                EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &shared), noErr);
            }
        });
    const auto sharedCount = [&] {
        size_t n = 0;
        for (const Delivery& d : rec.Got())
            n += d.parameter.mParameterID == 99;
        return n;
    };
    // The result is kept and asserted only after the threads are joined. An assertion that
    // returned from here would destroy running std::thread objects, which terminates the program.
    const bool enough = RunUntil([&] { return sharedCount() >= 5; });
    stop = true;
    for (std::thread& t : notifiers)
        t.join();
    ASSERT_TRUE(enough);

    // Once the notifiers are done, every parameter arrives once more, with
    // its final value.
    std::vector<AudioUnitParameterValue> finalValue(100);
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < 5; ++k) {
            const AudioUnitParameterID id = AudioUnitParameterID(10 * t + k);
            ASSERT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &finalValue[id]), noErr);
            SetAndNotify(Param(unit, id), finalValue[id]);
        }
    // The notifiers have ended and this thread's loop is idle, so the count cannot move between
    // this reading and the wait.
    const size_t before = rec.Count();
    ASSERT_TRUE(RunUntil([&] { return rec.Count() >= before + kThreads * 5; }));
    // The shared parameter may still have been pending and count towards the 30 awaited, so three
    // more intervals let the remaining deliveries come in.
    RunFor(3 * kInterval);

    const auto got = rec.Got();
    std::vector<std::vector<CFAbsoluteTime>> times(100);
    // The notifiers count up from 1, so -1 stands for a parameter that never arrived.
    std::vector<AudioUnitParameterValue> last(100, -1.0f);
    for (const Delivery& d : got) {
        EXPECT_EQ(d.thread, std::this_thread::get_id());
        times[d.parameter.mParameterID].push_back(d.time);
        last[d.parameter.mParameterID] = d.value;
    }
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < 5; ++k) {
            const AudioUnitParameterID id = AudioUnitParameterID(10 * t + k);
            EXPECT_EQ(last[id], finalValue[id]) << id;
        }
    // Gaps are measured for each parameter on its own. Ids with fewer than two deliveries have
    // nothing to compare and pass through the inner loop untouched.
    for (AudioUnitParameterID id = 0; id < 100; ++id)
        for (size_t i = 1; i < times[id].size(); ++i)
            // (1e-9: the rounding of clock readings in seconds)
            EXPECT_GE(times[id][i] - times[id][i - 1], double(kInterval) - 1e-9)
                << "parameter " << id << ", delivery " << i;
}

TEST_F(ListenerTest, ThreadedRegistrationsMayChangeWhileNoticesFly)
{
    Recorder rec;
    Listener l(rec);
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        while (!stop.load())
            for (AudioUnitParameterID id = 0; id < 20; ++id) {
                const AudioUnitParameter p = Param(unit, id);
                AUParameterListenerNotify(nullptr, nullptr, &p);
            }
    });
    // Id k is added in rounds k, k + 20, ..; removed again in odd rounds, so
    // in the end the even ids stay registered.
    for (int round = 0; round < 400; ++round) {
        const AudioUnitParameter p = Param(unit, AudioUnitParameterID(round % 20));
        ASSERT_EQ(l.Add(nullptr, p), noErr);
        // A zero timeout handles what is ready and returns at once, so deliveries on this thread
        // fall between additions and removals.
        if (round % 7 == 0)
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
        // Because 20 is even, a round and its id are both odd or both even: round 23 adds and
        // removes id 3, while round 24 leaves id 4 registered.
        if (round % 2) {
            ASSERT_EQ(l.Remove(nullptr, p), noErr);
        }
    }
    // Listeners come and go while the notifier keeps sending notices for id 3, so creation and
    // destruction overlap with notices that match them.
    for (int k = 0; k < 20; ++k) {
        Recorder other;
        Listener brief(other);
        ASSERT_EQ(brief.Add(nullptr, Param(unit, 3)), noErr);
    }
    stop = true;
    notifier.join();

    RunFor(0.05);  // what the notifier left pending
    // Taken after the pending notices have drained. One left over would keep its earlier place in
    // the order and upset the sequence compared below.
    const size_t before = rec.Count();
    for (AudioUnitParameterID id = 0; id < 20; ++id)
        SetAndNotify(Param(unit, id), float(id));
    ASSERT_TRUE(RunUntil([&] { return rec.Count() >= before + 10; }));
    RunFor(0.05);
    const auto got = rec.Got();
    std::vector<AudioUnitParameterID> ids;
    for (size_t i = before; i < got.size(); ++i)
        ids.push_back(got[i].parameter.mParameterID);
    // All twenty ids were notified in rising order, but only the ten even ones are still
    // registered, and each must arrive exactly once despite the repeated additions.
    EXPECT_EQ(ids, (std::vector<AudioUnitParameterID>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));
}

}  // namespace
}  // namespace probe
