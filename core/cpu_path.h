// SPDX-License-Identifier: MIT
// Which vector code the analysis runs, and how that code is marked for the compilers (g++ and
// clang++ read these spellings alike). Every path gives the same bits; only the speed differs.
#pragma once

#include <cstdint>

// A function compiled for AVX2, or for AVX2 with FMA, whatever the build's baseline is; it
// runs only where the path chosen below allows it.
#define SPECAN_AVX2 __attribute__((target("avx2")))
#define SPECAN_AVX2_FMA __attribute__((target("avx2,fma")))
// The same for AVX-512 (its foundation, F, alone) with AVX2 and FMA.
#define SPECAN_AVX512 __attribute__((target("avx512f,avx2,fma")))
// A helper that must disappear into its caller (a vector helper that is not inlined passes
// its vectors through memory), and one that must stay out of line.
#define SPECAN_INLINE __attribute__((always_inline)) inline
#define SPECAN_NOINLINE __attribute__((noinline))

// The paths, each allowing the ones before it.
enum class CpuPath : uint8_t {
  kPortable,  // "portable": plain scalar code, any x86-64
  kAvx2,      // "avx2": AVX2 vectors without fused multiply-adds
  kAvx2Fma,   // "avx2-fma": AVX2 and FMA, the fast transform and magnitudes
  kAvx512,    // "avx512": AVX-512F besides, the transform's wide stages 16 butterflies at once
};

// The most this processor (and its operating system) offers.
CpuPath ProcessorCpuPath();
// Takes the path a name asks for ("portable", "avx2", "avx2-fma", "avx512"), lowered to what the
// processor offers; nullptr or any other name takes the processor's. Returns the path taken.
// At start-up the name is the environment's SPECAN_CPU.
CpuPath ChooseCpuPath(const char* name);
// The path taken.
CpuPath CurrentCpuPath();

inline bool Avx2Available() { return CurrentCpuPath() >= CpuPath::kAvx2; }
inline bool Avx2FmaAvailable() { return CurrentCpuPath() >= CpuPath::kAvx2Fma; }
inline bool Avx512Available() { return CurrentCpuPath() >= CpuPath::kAvx512; }
