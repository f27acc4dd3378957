// The lanes of a note group: taking its voices over and handing them back,
// the events between spans (envelope stage changes, voices ending) and the
// control updates, run step by step across the group.
#include "engine/VoiceLanes.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>

#include "engine/VoiceControl.h"

using namespace voice_lanes;

bool VoiceLanes::Load(Voice* const* g)
{
    group = g;
    for (int k = 0; k < 4; ++k) {
        Voice* v = group[k];
        if (v->age == 0)
            continue;
        if (v->graph.numPoints <= 0)
            return false;
        if (v->ringPartner) {
            for (int j = 0; j < 4; ++j)
                partner[k] = group[j] == v->ringPartner ? j : partner[k];
            if (partner[k] < 0)
                return false;
        }
        voice[k] = v;
        active |= 1u << k;
    }
    for (int k = 0; k < 4; ++k)
        if (voice[k])
            LoadLane(k);
    LinkRing();
    UpdateFlags();
    return true;
}

void VoiceLanes::LoadLane(int k)
{
    Voice& v = *voice[k];
    const Instrument& part = *v.pInstrument;
    activeMask[k] = -1;
    LoadControl(k);
    LoadSegment(k);
    dc[k] = v.graph.dcOffset;
    noiseLevel[k] = part.noiseLevel;
    noiseMask[k] = part.noiseLevel != 0.0f ? -1 : 0;
    driveMask[k] = part.parWaveShaper1 > 0.0f ? -1 : 0;
    driveGain[k] = part.driveGain;
    driveMakeup[k] = part.driveMakeup;
    is24Mask[k] = v.filter.is24dB ? -1 : 0;
    const int32_t mode = v.graph.interpolation;
    cubicMask[k] = mode == kInterpCubic ? -1 : 0;
    cosineMask[k] = mode == kInterpCosine ? -1 : 0;
    curveMask[k] = mode == kInterpLine || mode == kInterpCosine ? -1 : 0;

    const FilterBank& f = v.filter;
    x1[k] = f.x1, x2[k] = f.x2, y1[k] = f.y1, y2[k] = f.y2;
    sx1[k] = f.sx1, sx2[k] = f.sx2, sy1[k] = f.sy1, sy2[k] = f.sy2;
    pos[k] = v.graph.position;
    osc[k] = v.lastOsc;
    value[k] = v.graph.value;
    noise[k] = v.noise;
    noiseState[k] = v.noiseState;
    amp[k] = v.amp;
    out[k] = v.output;
    startCount[k] = v.sampleCount;
    startAge[k] = v.age;
    ctlAt[k] = (16 - (v.sampleCount & 15)) & 15;
    LoadEnvelope(k, 0);
}

void VoiceLanes::LoadControl(int k)
{
    const Voice& v = *voice[k];
    const Instrument& part = *v.pInstrument;
    const FilterBank& f = v.filter;
    b0[k] = f.b0, b1[k] = f.b1, b2[k] = f.b2, a1[k] = f.a1, a2[k] = f.a2, gain[k] = f.gain;
    inc[k] = v.graph.increment;
    ampScale[k] = 1.0f + *v.lfoAmp * part.ampLfoDepth;
    ampOffset[k] = *v.ctrlVolume * part.volumeCtrlDepth;
}

void VoiceLanes::LoadSegment(int k)
{
    const TimeGraph& t = voice[k]->graph;
    const TimePoint& pt = t.points[t.segment];
    segX[k] = pt.x;
    invLen[k] = pt.invLen;
    xEnd[k] = pt.xEnd;
    const float l0 = t.cacheLevels[0], l1 = t.cacheLevels[1], l2 = t.cacheLevels[2];
    level1[k] = l1;
    level2[k] = l2;
    // TimeGraph::Step's cubic ((a t + (l0 - l1 - a)) t + (l2 - l0)) t + l1,
    // its constant brackets taken out of the sample loop.
    cubicA[k] = t.cacheCoef;
    cubicB[k] = l0 - l1 - t.cacheCoef;
    cubicC[k] = l2 - l0;
}

// Classifies the amplitude envelope for the ticks from `frame` on: it either
// steps along a stage or holds its output until envAt, where the envelope's
// own Tick (a stage change) or the voice's end takes over.
void VoiceLanes::LoadEnvelope(int k, int frame)
{
    const Voice& v = *voice[k];
    const ADSRvoice& e = *v.ampEnv;
    envCur[k] = e.cur;
    envOut[k] = e.out;
    envSquareMask[k] = e.graph->mode == 1 ? -1 : 0;
    envRampMask[k] = 0;
    envInc[k] = 0.0f;
    int safe = INT_MAX;
    if (!e.on) {
        safe = 0;
    } else if (!e.nonZero) {
        if (!v.keyHeld && e.stage == 3)
            safe = 0;
    } else if (!((v.keyHeld && e.stage == 3) || e.stage >= 4)) {
        envRampMask[k] = -1;
        envInc[k] = e.inc[e.stage];
        safe = std::max(e.remaining - 1, 0);
    }
    envAt[k] = safe == INT_MAX ? INT_MAX : frame + safe;
}

void VoiceLanes::LinkRing()
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    laterDistances = earlierDistances = 0;
    int depth[4] = {};
    earlyPasses = 0;
    for (int k = 0; k < 4; ++k) {
        for (int d = 0; d < 4; ++d)
            fromLater[d][k] = fromEarlier[d][k] = 0;
        // A product with 1 and a clamp to +-infinity leave lanes without
        // ring modulation unchanged.
        ringHeld[k] = 1.0f;
        ringLow[k] = -kInf;
        ringHigh[k] = kInf;
        const int p = partner[k];
        if (!voice[k] || p < 0)
            continue;
        ringLow[k] = -1.0f;
        ringHigh[k] = 1.0f;
        if (!voice[p]) {
            ringHeld[k] = group[p]->lastOsc;  // a silent partner holds its last output
        } else if (p >= k) {
            ringHeld[k] = 0.0f;
            fromLater[p - k][k] = -1;
            laterDistances |= 1u << (p - k);
        } else {
            ringHeld[k] = 0.0f;
            fromEarlier[k - p][k] = -1;
            earlierDistances |= 1u << (k - p);
            depth[k] = depth[p] + 1;
            earlyPasses = std::max(earlyPasses, depth[k]);
        }
    }
    // Each voice that another sounding voice modulates lags in a skewed
    // span, which needs every such partner to lead.
    unsigned lagging = 0;
    for (int k = 0; k < 4; ++k) {
        const int p = partner[k];
        lagMask[k] = voice[k] && p >= 0 && p != k && voice[p] ? -1 : 0;
        lagging |= lagMask[k] ? 1u << k : 0;
    }
    skewed = lagging != 0;
    for (unsigned bits = lagging; bits != 0; bits &= bits - 1)
        skewed = skewed && !(lagging >> partner[Lowest(bits)] & 1);
}

void VoiceLanes::UpdateFlags()
{
    const auto bits = [this](const int32_t* m) { return BitsOf(m) & active; };
    anyNoise = bits(noiseMask) != 0;
    anyDrive = bits(driveMask) != 0;
    allDrive = bits(driveMask) == active;
    any24 = bits(is24Mask) != 0;
    all24 = bits(is24Mask) == active;
    anyCubic = bits(cubicMask) != 0;
    allCubic = bits(cubicMask) == active;
    anyCurve = bits(curveMask) != 0;
    anyCosine = bits(cosineMask) != 0;
    anyRing = false;
    for (int k = 0; k < 4; ++k)
        anyRing = anyRing || (voice[k] && partner[k] >= 0);
}

int VoiceLanes::NextEvent() const
{
    int next = INT_MAX;
    for (int k = 0; k < 4; ++k)
        next = std::min({next, ctlAt[k], envAt[k]});
    return next;
}

// Hands lane k's state back to its voice as it stands before `frame`.
void VoiceLanes::SaveLane(int k, int frame)
{
    Voice& v = *voice[k];
    FilterBank& f = v.filter;
    f.x1 = x1[k], f.x2 = x2[k], f.y1 = y1[k], f.y2 = y2[k];
    // A 12 dB filter's second stage ran in its lane but is not its state.
    if (f.is24dB)
        f.sx1 = sx1[k], f.sx2 = sx2[k], f.sy1 = sy1[k], f.sy2 = sy2[k];
    if (noiseMask[k]) {
        v.noiseState = noiseState[k];
        v.noise = noise[k];
    }
    v.lastOsc = osc[k];
    v.graph.position = pos[k];
    v.graph.value = value[k];
    v.output = out[k];
    v.amp = amp[k];
    v.sampleCount = (startCount[k] + frame) & 0x3FFFFFFF;
    v.age = static_cast<int32_t>(std::min<int64_t>(int64_t{startAge[k]} + frame, INT32_MAX));
    if (envRampMask[k]) {
        ADSRvoice& e = *v.ampEnv;
        e.cur = envCur[k];
        e.out = envOut[k];
        e.remaining = envAt[k] - frame + 1;
    }
}

void VoiceLanes::Save(int frames)
{
    for (unsigned bits = active; bits != 0; bits &= bits - 1)
        SaveLane(Lowest(bits), frames);
}

// PlaySample's end of a voice whose envelope has finished: from this frame
// on it outputs nothing, and its lane empties.
void VoiceLanes::EndVoice(int k, int frame)
{
    Voice& v = *voice[k];
    SaveLane(k, frame);
    v.output = 0.0f;
    v.NoteKill();
    v.graph.JumpTo(v.pInstrument->parPhase);
    v.age = 0;
    voice[k] = nullptr;
    active &= ~(1u << k);
    ctlAt[k] = envAt[k] = INT_MAX;
    // Every per-lane value: lane k computes zeros from here on.
    float* const floats[] = {b0, b1, b2, a1, a2, gain, inc, ampScale, ampOffset, segX, invLen, xEnd,
                             level1, level2, cubicA, cubicB, cubicC, dc, noiseLevel, driveGain, driveMakeup,
                             envOut, envInc, x1, x2, y1, y2, sx1, sx2, sy1, sy2, pos, osc, envCur,
                             value, noise, amp, out};
    for (float* a : floats)
        a[k] = 0.0f;
    int32_t* const masks[] = {activeMask, noiseMask, driveMask, is24Mask, cubicMask, cosineMask, curveMask,
                              envRampMask, envSquareMask};
    for (int32_t* m : masks)
        m[k] = 0;
    noiseState[k] = 0.0;
    // Voices it modulated hold its last output from now on.
    LinkRing();
    UpdateFlags();
}

void VoiceLanes::Events(int frame, unsigned& ticked, unsigned& due)
{
    ticked = due = 0;
    for (unsigned bits = active; bits != 0; bits &= bits - 1) {
        const int k = Lowest(bits);
        if (envAt[k] != frame)
            continue;
        Voice& v = *voice[k];
        ADSRvoice& e = *v.ampEnv;
        if (envRampMask[k]) {
            e.cur = envCur[k];
            e.out = envOut[k];
            e.remaining = 1;
        }
        if (!e.on) {
            EndVoice(k, frame);
            continue;
        }
        // A stage change: the envelope ticks as PlaySample ticks it, and
        // holds that output for this frame.
        e.Tick(v.keyHeld);
        LoadEnvelope(k, frame + 1);
        ticked |= 1u << k;
    }
    for (unsigned bits = active; bits != 0; bits &= bits - 1) {
        const int k = Lowest(bits);
        if (ctlAt[k] == frame) {
            due |= 1u << k;
            ctlAt[k] = frame + 16;
        }
    }
}

void VoiceLanes::ControlUpdates(unsigned lanes, int frame)
{
    // Voice::ControlUpdate step by step across the group: the powers and
    // the filter coefficients (nothing else in an update reads them) are
    // computed together.
    FilterBank* filters[4] = {};
    float cutoff[4] = {}, resonance[4] = {};
    unsigned due[4] = {}, anyDue = 0;
    for (unsigned bits = lanes; bits != 0; bits &= bits - 1) {
        const int k = Lowest(bits);
        Voice& v = *voice[k];
        due[k] = v.ControlTick();
        anyDue |= due[k];
        if (due[k] & Voice::kFilterDue) {
            filters[k] = &v.filter;
            cutoff[k] = v.filterCutoff;
            resonance[k] = v.filterResonance;
        }
    }
    if (anyDue & Voice::kPitchDue)
        for (unsigned bits = lanes; bits != 0; bits &= bits - 1) {
            const int k = Lowest(bits);
            if (due[k] & Voice::kPitchDue)
                voice[k]->pitchRatio = Voice::PitchRatio(voice[k]->pitchExponent);
        }
    if (anyDue & Voice::kFilterDue)
        FilterBank::UpdateCoefficients4(filters, cutoff, resonance);
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = Lowest(lanes);
        Voice& v = *voice[k];
        v.ApplyPitch();
        if (((startCount[k] + frame) & 31) == 0) {
            v.ShaperUpdate();
            LoadSegment(k);
        }
        LoadControl(k);
    }
}

void VoiceLanes::AdvanceSegments(unsigned lanes)
{
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = Lowest(lanes);
        TimeGraph& t = voice[k]->graph;
        t.position = pos[k];
        t.AdvanceSegment();
        pos[k] = t.position;
        LoadSegment(k);
    }
}
