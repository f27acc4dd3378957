// The component entry point of the unit.
#include <memory>
#include <mutex>

#include "audiounit/EffectBaseAU.h"

extern "C" __attribute__((visibility("default"))) OSStatus EffectBaseAUEntry(ComponentParameters* params,
                                                                             void* storage)
{
    if (!params)
        return paramErr;
    if (params->what != kComponentOpenSelect)
        return EffectBaseAU::Dispatch(params, static_cast<EffectBaseAU*>(static_cast<MusicDeviceBase*>(storage)));
    // Taking the lock may throw too: inside, so that nothing leaves the entry.
    return CatchStatus([&]() -> OSStatus {
        std::lock_guard lock(ComponentOpenMutex());
        auto unit = std::make_unique<EffectBaseAU>(params->instance);
        unit->PostConstructor();
        SetComponentInstanceStorage(params->instance, static_cast<MusicDeviceBase*>(unit.release()));
        return noErr;
    });
}
