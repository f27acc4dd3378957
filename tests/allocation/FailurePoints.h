#pragma once
// Which of an operation's allocations the allocation tests fail in turn:
// every one with LUMRA_EVERY_ALLOCATION=1, else the first ones (where what
// the operation starts with is made) and then a spread through the rest, the
// last among them, so that a test program stays quick.
#include <cstdlib>
#include <cstring>
#include <vector>

namespace failure_points {

inline bool EveryAllocation()
{
    const char* every = std::getenv("LUMRA_EVERY_ALLOCATION");
    return every && std::strcmp(every, "0") != 0 && *every;
}

// Of `count` allocations: the first `first`, then about `spread` more.
inline std::vector<long> Points(long count, long first, long spread)
{
    std::vector<long> points;
    const long stride = EveryAllocation() || count <= first + spread ? 1 : (count - first) / spread + 1;
    for (long n = 1; n <= count; n += n < first ? 1 : stride)
        points.push_back(n);
    if (!points.empty() && points.back() != count)
        points.push_back(count);
    return points;
}

}  // namespace failure_points
