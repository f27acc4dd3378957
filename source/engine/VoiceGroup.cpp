// The voice loop's entry: note groups through the four- or eight-lane loop
// (VoiceLanes.h), or frame by frame through PlayRun where a group cannot be
// taken over.
#include <algorithm>

#include "engine/VoiceLanes.h"

using namespace voice_lanes;

void Voice::PlayGroupFrame(Voice* const* group, float* frame)
{
    for (int k = 0; k < 4; ++k) {
        if (group[k]->age != 0)
            frame[k] += group[k]->PlayRun();
    }
}

void Voice::RunGroups(Voice* const* const* groups, int count, float* mix, int frames, bool wide)
{
    VoiceLanes lanes[4];
    VoiceLanes* all[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
    bool loaded[4] = {};
    bool allLoaded = true;
    for (int g = 0; g < count; ++g) {
        loaded[g] = lanes[g].Load(groups[g]);
        allLoaded = allLoaded && loaded[g];
    }
    // Groups share the eight-lane vectors only with one filter form (they
    // differ only where the process rate changed between the filters'
    // types being set): the others run group by group.
    if (wide) {
        bool mixed = false;
        for (int g = 1; g < count; ++g)
            mixed = mixed || lanes[g].PreciseForm() != lanes[0].PreciseForm();
        if (mixed) {
            for (int g = 0; g < count; ++g) {
                if (loaded[g])
                    RunLanesVEX(all + g, 1, mix, frames);
                else
                    for (int i = 0; i < frames; ++i)
                        PlayGroupFrame(groups[g], mix + 4 * i);
            }
            return;
        }
    }
    // A group alone runs four lanes a vector: in the eight-lane loop half of
    // every vector would be empty and the packing would cost extra.
    const auto run = !wide ? RunLanes : count > 1 ? RunWideLanes : RunLanesVEX;
    if (allLoaded && (wide || count <= 2)) {
        run(all, count, mix, frames);
        return;
    }
    // Two at a time, or group by group when one of them must run through
    // PlayRun, so each mix sample still adds the groups in order.
    for (int g = 0; g < count; g += 2) {
        if (g + 1 < count && loaded[g] && loaded[g + 1]) {
            run(all + g, 2, mix, frames);
            continue;
        }
        for (int k = g; k < std::min(g + 2, count); ++k) {
            if (loaded[k]) {
                run(all + k, 1, mix, frames);
            } else {
                for (int i = 0; i < frames; ++i)
                    PlayGroupFrame(groups[k], mix + 4 * i);
            }
        }
    }
}
