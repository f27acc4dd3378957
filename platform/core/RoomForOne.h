#pragma once
// Room for one more element, grown as push_back would grow it: made before
// anything changes, so that a failure (std::bad_alloc) leaves the vector
// and whatever the caller was about to link into it as they were.
#include <vector>

template <class T>
void RoomForOne(std::vector<T>& v)
{
    if (v.size() == v.capacity())
        v.reserve(v.empty() ? 1 : 2 * v.size());
}
