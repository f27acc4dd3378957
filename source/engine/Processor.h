#pragma once
// Whether this processor runs AVX2: the voice loop and the reverb then take
// their eight-lane forms (built for AVX2 alone, without FMA, so they round
// as their four-lane forms do).
inline bool ProcessorHasAVX2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
