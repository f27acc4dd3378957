// Values read from and written to byte buffers that need not be aligned for
// the type: property data and saved-state records.
#pragma once

#include <cstring>

namespace rawbytes {

template <class T>
T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
void Store(void* p, const T& v)
{
    std::memcpy(p, &v, sizeof(T));
}

}  // namespace rawbytes
