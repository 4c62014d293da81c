// SPDX-License-Identifier: MIT
#include "core/cpu_path.h"

#include <cstdlib>
#include <cstring>

namespace {

CpuPath PathNamed(const char* name) {
  const CpuPath offered = ProcessorCpuPath();
  CpuPath asked = offered;
  if (name != nullptr && std::strcmp(name, "portable") == 0) asked = CpuPath::kPortable;
  if (name != nullptr && std::strcmp(name, "avx2") == 0) asked = CpuPath::kAvx2;
  if (name != nullptr && std::strcmp(name, "avx2-fma") == 0) asked = CpuPath::kAvx2Fma;
  if (name != nullptr && std::strcmp(name, "avx512") == 0) asked = CpuPath::kAvx512;
  return asked < offered ? asked : offered;
}

CpuPath current = CpuPath::kPortable;

}  // namespace

CpuPath ProcessorCpuPath() {
  // Also learns whether the operating system keeps the AVX and AVX-512 registers.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return CpuPath::kPortable;
  if (!__builtin_cpu_supports("fma")) return CpuPath::kAvx2;
  if (!__builtin_cpu_supports("avx512f")) return CpuPath::kAvx2Fma;
  return CpuPath::kAvx512;
}

CpuPath ChooseCpuPath(const char* name) {
  current = PathNamed(name);
  return current;
}

CpuPath CurrentCpuPath() { return current; }

namespace {

// Taken before main, so that no pass sees the path change under it.
[[maybe_unused]] const CpuPath chosen_at_start = ChooseCpuPath(std::getenv("SPECAN_CPU"));

}  // namespace
