#include "host/UnitHost.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "host/HostError.h"
#include "host/StateCheck.h"

namespace host {

namespace {

std::string Status(OSStatus s)
{
    return "status " + std::to_string(s);
}

std::string ToUtf8(CFStringRef s)
{
    if (!s)
        return {};
    std::string buf(size_t(CFStringGetLength(s)) * 3 + 1, '\0');
    CFStringGetCString(s, buf.data(), CFIndex(buf.size()), kCFStringEncodingUTF8);
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

// Whether the loader's words (the unit's own name taken off) say that it ran
// short of memory loading a unit file that exists: the reasons it gives
// then, also a missing file when it could not keep the name it opens.
bool LoaderRanShort(const std::string& why)
{
    return why.find("Cannot allocate memory") != std::string::npos || why == "out of memory" ||
           why == "cannot create shared object descriptor" ||
           why == "cannot open shared object file: No such file or directory";
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The function `name` the library defines in its own file, or null. A
// lookup through the library's handle reaches its dependencies too (the C
// library's exit or abort, a variable such as environ): none of those is an
// entry point.
void* OwnFunction(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    link_map* own = nullptr;
    if (!symbol || dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 || !own)
        return nullptr;
    Dl_info info{};
    link_map* definer = nullptr;
    void* found = nullptr;
    if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&definer), RTLD_DL_LINKMAP) || definer != own ||
        !dladdr1(symbol, &info, &found, RTLD_DL_SYMENT) || !found)
        return nullptr;
    return ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(found)->st_info) == STT_FUNC ? symbol : nullptr;
}

}  // namespace

UnitHost::UnitHost(const std::string& libraryPath, const std::string& entryName)
{
    // dlopen looks a name without a slash up on the system's library path:
    // a unit is the file named, from the working folder.
    const std::string file = libraryPath.find('/') == std::string::npos ? "./" + libraryPath : libraryPath;
    // The loader would wait for ever on a FIFO's writer: as every input, a
    // unit is a regular file.
    struct stat named {};
    if (stat(file.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
        throw HostError("cannot load the unit '" + libraryPath + "': not a regular file");
    library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* said = dlerror();
        std::string why = said ? said : "unknown error";
        const std::string at = "cannot load the unit '" + libraryPath + "': ";
        struct stat st {};
        if (stat(file.c_str(), &st) != 0 && errno == ENOENT)
            throw HostError(at + "it does not exist");
        // The loader names the file first: the message has named it.
        if (why.compare(0, file.size() + 2, file + ": ") == 0)
            why.erase(0, file.size() + 2);
        if (LoaderRanShort(why))
            throw std::bad_alloc();
        throw HostError(at + why);
    }
    void* symbol = OwnFunction(library_, entryName.c_str());
    if (!symbol) {
        dlclose(library_);
        throw HostError("the unit '" + libraryPath + "' has no entry point '" + entryName + "'");
    }
    const OSStatus status = OpenComponentInstance(reinterpret_cast<ComponentEntryProc>(symbol), &unit_);
    if (status != noErr) {
        dlclose(library_);
        ThrowIfOutOfMemory(status);
        throw HostError("the unit '" + libraryPath + "' could not be opened (" + Status(status) + ")");
    }
}

UnitHost::~UnitHost()
{
    if (started_)
        AudioUnitUninitialize(unit_);
    CloseComponent(unit_);
    dlclose(library_);
}

void UnitHost::Start(double sampleRate, uint32_t maxFrames)
{
    const AudioStreamBasicDescription format = MakeFloatFormat(sampleRate, 2);
    OSStatus s = AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                      sizeof format);
    ThrowIfOutOfMemory(s);
    if (s != noErr)
        throw HostError("the unit refused stereo output at " + std::to_string(sampleRate) + " Hz (" + Status(s) + ")");
    s = AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxFrames,
                             sizeof maxFrames);
    ThrowIfOutOfMemory(s);
    if (s != noErr)
        throw HostError("the unit refused blocks of " + std::to_string(maxFrames) + " frames (" + Status(s) + ")");
    s = AudioUnitInitialize(unit_);
    ThrowIfOutOfMemory(s);
    if (s != noErr)
        throw HostError("the unit could not be initialised (" + Status(s) + ")");
    started_ = true;
}

void* UnitHost::Symbol(const char* name) const
{
    return library_ && name ? dlsym(library_, name) : nullptr;
}

std::vector<Preset> UnitHost::FactoryPresets() const
{
    std::vector<Preset> out;
    UInt32 size = 0;
    // A unit that ran short reading them has presets all the same.
    OSStatus s = AudioUnitGetPropertyInfo(unit_, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &size,
                                          nullptr);
    ThrowIfOutOfMemory(s);
    if (s != noErr || size != sizeof(CFArrayRef))
        return out;
    CFArrayRef array = nullptr;
    s = AudioUnitGetProperty(unit_, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &array, &size);
    const CFHolder held(array);
    ThrowIfOutOfMemory(s);
    if (s != noErr || !array)
        return out;
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i) {
        auto* p = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i));
        if (p)
            out.push_back({p->presetNumber, ToUtf8(p->presetName)});
    }
    return out;
}

void UnitHost::SelectPreset(const Preset& preset)
{
    // The name is the unit's own (UTF-8 from its list): none made is memory
    // that ran short.
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, preset.name.c_str(), kCFStringEncodingUTF8);
    if (!name)
        throw std::bad_alloc();
    const AUPreset p{preset.number, name};
    const OSStatus s =
        AudioUnitSetProperty(unit_, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &p, sizeof p);
    CFRelease(name);
    ThrowIfOutOfMemory(s);
    if (s != noErr)
        throw HostError("the unit refused program " + std::to_string(preset.number) + " (" + Status(s) + ")");
}

CFHolder UnitHost::SaveState() const
{
    UInt32 size = 0;
    OSStatus s = AudioUnitGetPropertyInfo(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &size,
                                          nullptr);
    ThrowIfOutOfMemory(s);
    if (s != noErr || size != sizeof(CFPropertyListRef))
        throw HostError("the unit gives no saved state (" + Status(s) + ")");
    CFPropertyListRef state = nullptr;
    s = AudioUnitGetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size);
    CFHolder held(state);
    ThrowIfOutOfMemory(s);
    if (s != noErr || !state)
        throw HostError("the unit gives no saved state (" + Status(s) + ")");
    if (CFGetTypeID(state) != CFDictionaryGetTypeID())
        throw HostError("the unit's saved state is not a dictionary");
    return held;
}

void UnitHost::RestoreState(CFPropertyListRef state, const std::string& source)
{
    const OSStatus s =
        AudioUnitSetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
    if (s == noErr)
        return;
    ThrowIfOutOfMemory(s);
    // The unit answers with a status only; name the fault for the user by
    // reading the state against one the unit saved itself. Memory that runs
    // short there (std::bad_alloc) leaves the fault unknown, and is told as
    // what it is.
    std::string fault;
    try {
        fault = StateFault(state, SaveState().get());
    } catch (const HostError&) {
    }
    throw HostError("the unit refused the state in '" + source + "'" +
                    (fault.empty() ? " (" + Status(s) + ")" : ": " + fault));
}

void UnitHost::SetParameter(AudioUnitParameterID id, float value)
{
    const OSStatus s = AudioUnitSetParameter(unit_, id, kAudioUnitScope_Global, 0, value, 0);
    ThrowIfOutOfMemory(s);
    if (s != noErr)
        throw HostError("the unit refused parameter " + std::to_string(id) + " (" + Status(s) + ")");
    const AudioUnitParameter changed{unit_, id, kAudioUnitScope_Global, 0};
    AUParameterListenerNotify(nullptr, nullptr, &changed);
}

void UnitHost::Midi(uint8_t status, uint8_t data1, uint8_t data2, uint32_t offset)
{
    const OSStatus s = MusicDeviceMIDIEvent(unit_, status, data1, data2, offset);
    ThrowIfOutOfMemory(s);
    if (s != noErr)
        throw HostError("the unit refused a MIDI event (" + Status(s) + ")");
}

void UnitHost::Render(uint64_t sampleTime, uint32_t frames, float* left, float* right)
{
    AudioBufferList buffers{};
    buffers.mNumberBuffers = 2;
    buffers.mBuffers[0] = {1, frames * UInt32(sizeof(float)), left};
    buffers.mBuffers[1] = {1, frames * UInt32(sizeof(float)), right};
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp time{double(sampleTime), 0, kAudioTimeStampSampleTimeValid, 0};
    const OSStatus s = AudioUnitRender(unit_, &flags, &time, 0, frames, &buffers);
    ThrowIfOutOfMemory(s);
    if (s != noErr)
        throw HostError("the unit failed to render at sample " + std::to_string(sampleTime) + " (" + Status(s) + ")");
}

Preset FindPreset(const std::vector<Preset>& presets, const std::string& program)
{
    if (presets.empty())
        throw HostError("unknown program '" + program + "': the unit offers no programs");
    const bool numeric = !program.empty() && program.size() <= 9 &&
                         std::all_of(program.begin(), program.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numeric) {
        const long n = std::stol(program);
        for (const Preset& p : presets)
            if (p.number == n)
                return p;
        throw HostError("unknown program number " + program + " (see --list-programs)");
    }
    for (const Preset& p : presets)
        if (p.name == program)
            return p;
    for (const Preset& p : presets)
        if (SameIgnoringCase(p.name, program))
            return p;
    throw HostError("unknown program '" + program + "' (see --list-programs)");
}

}  // namespace host
