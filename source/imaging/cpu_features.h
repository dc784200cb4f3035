// Which vector instructions the processor offers, asked once. The kernels
// pick their fast forms by these and fall back to plain code elsewhere.
#pragma once

// Tests turn the vector forms off to check the scalar forms on this machine too.
void SetImagingVectorsEnabled(bool enabled);
bool ImagingVectorsEnabled();

#if defined(__x86_64__) || defined(__i386__)
#define TREVOLUX_X86 1
#include <immintrin.h>

// AVX-512 with byte and word operations and byte permutes across the register.
inline bool CpuHasAvx512Vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has && ImagingVectorsEnabled();
}
// The above and the Galois-field affine byte transform.
inline bool CpuHasAvx512VbmiGfni() {
    static const bool has = __builtin_cpu_supports("gfni");
    return has && CpuHasAvx512Vbmi();
}
inline bool CpuHasAvx512Bw() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has && ImagingVectorsEnabled();
}
#define TREVOLUX_AVX512BW __attribute__((target("avx512f,avx512bw")))
#define TREVOLUX_AVX512VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define TREVOLUX_AVX512VBMI_GFNI __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))
#else
#define TREVOLUX_X86 0
#endif
