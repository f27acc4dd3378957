// The common head of every Core Foundation object, shared by the parts of the
// subset that make objects (CoreFoundation.cpp, CFRunLoop.cpp). Not for users
// of the subset: they see only the opaque references.
#pragma once

#include <atomic>

#include "cf/CoreFoundation.h"

namespace cfobject {

enum : CFTypeID {
    kStringTypeID = 7,
    kDataTypeID,
    kNumberTypeID,
    kDictionaryTypeID,
    kArrayTypeID,
    kRunLoopTypeID,
    kRunLoopTimerTypeID,
};

}  // namespace cfobject

// Every object starts with this base; the virtual destructor is what lets the
// last CFRelease run the maker's own code.
struct CFObjectBase {
    explicit CFObjectBase(CFTypeID t) : typeID(t) {}
    CFObjectBase(const CFObjectBase&) = delete;
    CFObjectBase& operator=(const CFObjectBase&) = delete;
    virtual ~CFObjectBase() = default;

    const CFTypeID typeID;
    std::atomic<CFIndex> refCount{1};
};
