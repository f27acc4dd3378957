/*
 * Gives instruments and programs their starting values, and converts a bank of the older layout
 * into the current one. Construction zeroes raw storage and rebuilds members on top of it;
 * Instrument::Set then lays the default sound over an existing instrument. An upgrade runs from
 * the bank through each old program to its instruments and their LFO blocks, writing into current
 * objects and leaving the old record unchanged. Names that are read, set or upgraded pass through
 * NameCut with a limit one below the buffer size, so the terminator has room.
 */
#include <algorithm>
#include <cstring>

#include "ProgramData.h"
#include "model/NameCut.h"
#include "model/Program120.h"

Instrument::Instrument()
{
    // The clear also wipes what the member constructors have set, so the wave shapers, the curve
    // and the LFOs are assigned afresh below. It has to stay first.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (WaveShaper& s : shaper)
        s = WaveShaper();
    pWaveform = TimeGraph();
    for (LFOblock& b : lfo)
        b.LFO = WaveShaper();
}

void Instrument::Set(LumraSorak*, float)
{
    // An address does not fit the 4-byte word of the stored layout, and
    // nothing reads it: keep it zero rather than store part of a pointer.
    engine = 0;
    pWaveform.Set();
    ampADSR.Set(1, 1.0f, 0, 0, 1.0f, 0.005f, 0.5f, 1.0f, 0, 1.5f);
    pitchADSR.Set(0, 32.0f, 0, 0, 1.0f, 0.005f, 0.5f, 1.0f, 0, 1.5f);
    filterADSR.Set(1, 32.0f, 0, 0, 1.0f, 0.005f, 0.5f, 1.0f, 0, 1.5f);
    for (LFOblock& b : lfo) {
        b.LFO.Set(kLfoSine, 100.0f, 1.0f, 0.0f);
        b.gainADSR.Set(1, 32.0f, 0, 0, 0, 0.1f, 0, 0.5f, 0, 1.0f);
        b.speedADSR.Set(0, 32.0f, 0, 0, 0.5f, 0.1f, 0, 0.5f, 0, 1.0f);
        b.waveform = 0;
        b.parModGainLfo = 0.5f;
    }
    parPitchLfoNumber = parAmpLfoNumber = parFiltLfoNumber = 0;
    for (WaveShaper& s : shaper)
        s.Set(0, 0, 0, 0);

    static constexpr float kPoints[10][2] = {{0, 0.8f},     {0.05f, -0.7f}, {0.1f, 0.6f}, {0.2f, -0.6f},
                                             {0.22f, 0.3f}, {0.5f, -0.1f},  {0.6f, 0},    {0.9f, 0},
                                             {0.92f, -0.8f}, {0.95f, 0.6f}};
    for (const auto& p : kPoints)
        pWaveform.AddPoint(p[0], p[1], 0);
    pWaveform.increment = 0.001f;
    // The points went in with type 0. Their types now follow from the index, cycling 1, 2, 3, 4:
    // point 0 gets 1, point 3 gets 4, point 4 gets 1 again and point 9 gets 2.
    for (int i = 0; i < pWaveform.numPoints; ++i)
        pWaveform.points[i].type = static_cast<int16_t>(i % 4 + 1);

    // Set assigns fields one by one and clears nothing else. A field not named here, such as
    // parFilterReso, keeps its value: zero after construction, the earlier sound's value on a
    // later call.
    fineTuneRatio = 0.5f;
    coarseOffset = 0;
    parVolumeGain = 0.5f;
    parAmpKeyFollow = 0.5f;
    parPan = 0.5f;
    parOctaveTune = 0.5f;
    parCoarseTune = 0;
    parFineTune = 0.5f;
    parShaperFreqA = 0.5f;
    parShaperGainA = 0.5f;
    parShaperPhaseA = 0;
    parShaperFreqB = parShaperGainB = parShaperPhaseB = 0;
    parShaperFreqC = parShaperGainC = parShaperPhaseC = 0;
    parShaperFreqD = parShaperGainD = parShaperPhaseD = 0;
    parFilterType = 0;
    parFilterFreq = 0.5f;
    parPhase = 0;
    parFiltVolSens = 0;
    parFiltSpeedSens = 0;
    parInstOnOff = 0;
    parModGainPitch = 0.5f;
    parModGainFilter = 0.5f;
    parModGainVolume = 0.5f;
    panCurrent = 0;
    bassCoef = 0;
    bassInputCoef = 1.0f;
    bassState = 0;
    trebleCoef = 0;
    trebleInputCoef = 1.0f;
    trebleState = 0;
    parXby = 0;
}

Program::Program()
{
    // Instruments are built by their own constructors; everything after them
    // starts zeroed, as the engine's zero-filled storage would have it.
    auto* tail = reinterpret_cast<uint8_t*>(&parCurrentInstrument);
    // Must run before the defaults below, since parCurrentInstrument at least lies in the cleared
    // range. A member declared ahead of it is not reached.
    std::memset(tail, 0, sizeof(Program) - offsetof(Program, parCurrentInstrument));
    SetName("Init");
    parCurrentInstrument = 0;
    parGlobalVolume = 0.5f;
    parPolyphony = 1.0f;
    parGlobalEnvTrigger = 1.0f;
}

void Program::Set(LumraSorak* engine, int)
{
    for (Instrument& inst : insts)
        inst.Set(engine);
}

void Program::GetName(char* out, size_t outSize) const
{
    if (outSize == 0)
        return;
    // strnlen keeps the read inside the field even when no terminator is stored. The limit outSize
    // - 1 would wrap for size 0, hence the return above; a 16-byte buffer gives a limit of 15.
    const size_t len = NameCut(name, strnlen(name, sizeof(name)), outSize - 1);
    std::memcpy(out, name, len);
    out[len] = '\0';
}

void Program::SetName(const char* text)
{
    // The text must be non-null, terminated and outside this name field, because strlen and memcpy
    // rely on it. Bytes past the new terminator keep their old content.
    const size_t len = NameCut(text, std::strlen(text), sizeof(name) - 1);
    std::memcpy(name, text, len);
    name[len] = '\0';
}

void Program::Upgrade(const Program120* old)
{
    // The user's name comes along, cut to what the old field held and
    // terminated whatever the old bytes were.
    const size_t length = NameCut(old->name, strnlen(old->name, sizeof(old->name)), sizeof(old->name) - 1);
    // Clearing the whole field supplies the terminator and removes the rest of a longer earlier
    // name.
    std::memset(name, 0, sizeof(name));
    std::memcpy(name, old->name, length);
    parSoloOnOff = 0;
    // Copies 13 floats, 52 bytes, in one go. The members from parReverbWet on must stay adjacent
    // and in the old order.
    std::memcpy(&parReverbWet, old->programPar, sizeof(old->programPar));
    parGlobalEnvTrigger = old->parGlobalEnvTrigger;
    parGlobalCategory = old->parGlobalCategory;

    for (int k = 0; k < kNumInstruments; ++k) {
        Instrument& inst = insts[k];
        const Instrument120& o = old->insts[k];
        // The 51 sound parameters and the six controller fields that close the
        // block: the old floats keep their order, 52 bytes lower.
        std::memcpy(inst.Params(), o.par, sizeof(o.par));

        // Drops the points the target already holds, so AddPoint starts from an empty curve.
        inst.pWaveform.numPoints = 0;
        // Caps a stored count that exceeds the array; a negative count makes the loop below run
        // zero times.
        const int oldPoints = std::min<int32_t>(o.pWaveform.numPoints, TimeGraph::kMaxPoints);
        for (int i = 0; i < oldPoints; ++i) {
            const TimePoint& p = o.pWaveform.points[i];
            inst.pWaveform.AddPoint(p.x, p.y, p.type);
        }

        // Takes just the eight levels and times from the old envelope. Mode and interval come from
        // the caller, with the same pairs the source export writes.
        const auto setFrom = [](ADSRgraph& dst, const ADSRgraph& src, int mode, float interval) {
            const float* v = src.lt;
            dst.Set(mode, interval, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        };
        setFrom(inst.ampADSR, o.ampADSR, 1, 1.0f);
        setFrom(inst.pitchADSR, o.pitchADSR, 0, 16.0f);
        setFrom(inst.filterADSR, o.filterADSR, 1, 16.0f);

        for (int j = 0; j < kNumLfos; ++j) {
            LFOblock& b = inst.lfo[j];
            const LFOblock120& ob = o.lfo[j];
            b.parTrigger = ob.parTrigger;
            b.waveform = ob.waveform;
            b.parModOptionsLfo = ob.parModOptionsLfo;
            b.parModGainLfo = ob.parModGainLfo;
            // The old block stores volume before frequency and the type last, so the values are
            // passed by name, not copied as a run.
            b.LFO.Set(ob.type, ob.frequency, ob.volume, ob.startPhase);
            setFrom(b.gainADSR, ob.gainADSR, 1, 16.0f);
            setFrom(b.speedADSR, ob.speedADSR, 1, 16.0f);
        }
    }
}

void ProgramData::Upgrade(const ProgramData120* old)
{
    version = 131;
    // The old bank has 128 programs. Later entries of the current bank keep what they held.
    for (int i = 0; i < 128; ++i)
        programs[i].Upgrade(&old->programs[i]);
}

Program120::Program120()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (Instrument120& inst : insts)
        inst.pWaveform = TimeGraph();
    std::memcpy(name, "Init", 5);
}
