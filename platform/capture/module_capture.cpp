// SPDX-License-Identifier: MIT
// The capture module: libpulse-simple. Measured on Debian 12 with a null sink's monitor: with
// the server's default buffer attributes it delivers in bursts of about 2 s; a fragment size
// of 20 ms gives samples as they come.
#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/capture/capture_module.h"

#ifndef SPECAN_VERSION
#define SPECAN_VERSION "unknown"
#endif

namespace {

void* Open(const char* device, int rate, int fragment_ms, std::string& reason) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = static_cast<uint32_t>(rate);
  spec.channels = 1;  // the server mixes the source's channels down
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(
      static_cast<pa_usec_t>(fragment_ms) * 1000, &spec));
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "specan", PA_STREAM_RECORD, device, "live analysis",
                               &spec, nullptr, &attr, &error);
  if (!s) reason = pa_strerror(error);
  return s;
}

bool Read(void* recording, float* samples, size_t count, std::string& reason) {
  int error = 0;
  if (pa_simple_read(static_cast<pa_simple*>(recording), samples, count * sizeof(float),
                     &error) < 0) {
    reason = pa_strerror(error);
    return false;
  }
  return true;
}

void Close(void* recording) { pa_simple_free(static_cast<pa_simple*>(recording)); }

}  // namespace

extern "C" __attribute__((visibility("default"))) const CaptureModuleEntry specan_capture = {
    SPECAN_VERSION, Open, Read, Close};
