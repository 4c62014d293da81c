// SPDX-License-Identifier: MIT
// What the tests and the benchmark use beside the program: the plain transcription the fast
// paths are checked against, and counts of the slow ways the program takes.
#pragma once

#include <complex>
#include <cstdint>

#include "core/analysis_state.h"
#include "spectrum/fft_fast.h"
#include "spectrum/slow_ways.h"

// The transform and the magnitude written out as plainly as they are defined: every real
// expression in long double, every 32-bit temporary stored through float, one access at a
// time. Slow (the per-group cosl/sinl dominate).
// Same contract as ComputeFft, progress line included.
void ComputeFftReference();
// Same contract as MagnitudeAt.
void MagnitudeAtReference(int32_t k);

// How often the program has taken `way` in this process.
int64_t SlowWayCount(SlowWay way);

// The program's AVX-512 kernels over an emulation of AVX-512 built from AVX2 and FMA: where
// the processor has those, ComputeFftFast runs the AVX-512 kernels' code with them.
extern const WideKernels kEmulatedAvx512WideKernels;
// FillLowHalf512 (spectrum/magnitude.h) over the same emulation.
void EmulatedFillLowHalf512(float* magnitude, const float* re, const float* im,
                            const int32_t* position, int32_t n);

// RealToneOffset as first written (the kernel anew for every bin, golden sections to 1e-12
// bin): what the program's search is checked against.
long double RealToneOffsetReference(std::complex<long double> before, std::complex<long double> at,
                                    std::complex<long double> after, int32_t k, int32_t n,
                                    long double start);

// The fractional bin of the windowed fit to the main lobe around bin k of the spectrum in
// AnalysisState, as first written (golden sections to 1e-7 bin after the scan).
long double WindowedPeakBinReference(WindowKind kind, int32_t k, int32_t n);
