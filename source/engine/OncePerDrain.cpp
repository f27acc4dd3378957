// The voices' work a drain makes once (OncePerDrain.h).
#include "engine/OncePerDrain.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/Voice.h"

namespace {

// Two points alike in all but their playing level: a re-sort moves them
// the same way, and the shadow's fields are theirs.
bool SameButLevel(const TimePoint& a, const TimePoint& b)
{
    static_assert(offsetof(TimePoint, yNow) == 12 && offsetof(TimePoint, y) == 16 && sizeof(TimePoint) == 24);
    const auto* p = reinterpret_cast<const unsigned char*>(&a);
    const auto* q = reinterpret_cast<const unsigned char*>(&b);
    return std::memcmp(p, q, 12) == 0 && std::memcmp(p + 16, q + 16, 8) == 0;
}

}  // namespace

bool LumraSorak::OpenRun(int k)
{
    // The copies follow a shadow while the voices that play the instrument
    // are the part's (those an interpolation change sets) and hold the same
    // points.
    const Instrument& inst = pCurrentProgram->insts[k];
    uint64_t bound = 0;
    for (int j = 0; j < kNumVoices; ++j)
        if (voices[j] && voices[j]->pInstrument == &inst && voices[j]->pGraph)
            bound |= uint64_t{1} << j;
    const uint64_t part = PutOff::PartVoices(k);
    if (bound != part)
        return false;
    const TimeGraph& first = *voices[k]->pGraph;
    const int n = first.numPoints;
    if (n < 0 || n > TimeGraph::kMaxPoints)
        return false;
    for (int j = k + 4; j < kNumVoices; j += 4) {
        const TimeGraph& copy = *voices[j]->pGraph;
        if (copy.numPoints != n)
            return false;
        for (int i = 0; i < n; ++i)
            if (!SameButLevel(copy.points[i], first.points[i]))
                return false;
    }
    PutOff::Run& run = putOff->runs[k];
    run.shadow = first;
    for (int i = 0; i < TimeGraph::kMaxPoints; ++i)
        run.shadow.points[i].yNow = static_cast<float>(i);
    run.copies = part;
    run.moved = false;
    run.open = true;
    return true;
}

void LumraSorak::MoveCopiesLater(const QueuedParameter& edit)
{
    const int k = edit.instrument, s = edit.point;
    PutOff& p = *putOff;
    PutOff::Run& run = p.runs[k];
    if (!run.open && !OpenRun(k)) {
        // Copies that differ each take the move. A DC offset that waits to
        // come from the part's first voice is made first: its points move.
        MakeWaitingDC(PutOff::PartVoices(k));
        const Instrument& inst = pCurrentProgram->insts[k];
        for (int j = 0; j < kNumVoices; ++j) {
            Voice* voice = voices[j];
            if (!voice || voice->pInstrument != &inst || !voice->pGraph)
                continue;
            if (voice->pGraph->MovePoint(s, edit.x, edit.y, edit.type))
                WaitOwnDC(uint64_t{1} << j);
        }
        return;
    }
    if (!run.shadow.MovePoint(s, edit.x, edit.y, edit.type))
        return;
    run.moved = true;
    WaitOwnDC(run.copies);
}

void LumraSorak::MakeCopies(int k)
{
    PutOff::Run& run = putOff->runs[k];
    if (!run.open)
        return;
    run.open = false;
    if (!run.moved)
        return;
    const TimeGraph& shadow = run.shadow;
    const int n = shadow.numPoints;
    for (uint64_t left = run.copies; left != 0; left &= left - 1) {
        TimeGraph& copy = *voices[std::countr_zero(left)]->pGraph;
        TimePoint moved[TimeGraph::kMaxPoints];
        for (int i = 0; i < n; ++i) {
            moved[i] = shadow.points[i];
            moved[i].yNow = copy.points[static_cast<int>(shadow.points[i].yNow)].yNow;
        }
        std::memcpy(copy.points, moved, sizeof(TimePoint) * static_cast<size_t>(n));
        copy.CalcInternals();
    }
}

void LumraSorak::WaitOwnDC(uint64_t which)
{
    PutOff& p = *putOff;
    p.dcWaits |= which;
    for (; which != 0; which &= which - 1) {
        const int j = std::countr_zero(which);
        p.dcFrom[j] = static_cast<int8_t>(j);
    }
}

void LumraSorak::WaitPartDC(int k)
{
    PutOff& p = *putOff;
    const uint64_t part = PutOff::PartVoices(k);
    p.dcWaits |= part;
    for (int j = k; j < kNumVoices; j += 4)
        p.dcFrom[j] = static_cast<int8_t>(k);
}

void LumraSorak::MakeWaitingDC(uint64_t which)
{
    // Each from its own points first: the part's first voice's is the one
    // the others take.
    PutOff& p = *putOff;
    which &= p.dcWaits;
    for (uint64_t left = which; left != 0; left &= left - 1) {
        const int j = std::countr_zero(left);
        if (p.dcFrom[j] == j)
            voices[j]->pGraph->RunEvalDC();
    }
    for (uint64_t left = which; left != 0; left &= left - 1) {
        const int j = std::countr_zero(left);
        const int from = p.dcFrom[j];
        if (from != j) {
            if ((p.dcWaits >> from) & 1 && !((which >> from) & 1)) {
                voices[from]->pGraph->RunEvalDC();
                p.dcWaits &= ~(uint64_t{1} << from);
            }
            voices[j]->pGraph->dcOffset = voices[from]->pGraph->dcOffset;
        }
    }
    p.dcWaits &= ~which;
}

void LumraSorak::MakePutOff()
{
    for (int k = 0; k < kNumInstruments; ++k)
        MakeCopies(k);
    MakeWaitingDC(putOff->dcWaits);
    putOff->released = 0;
}
