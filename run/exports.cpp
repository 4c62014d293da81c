// SPDX-License-Identifier: MIT
#include "run/exports.h"

#include <cstring>

#include "core/analysis_state.h"
#include "core/run_error.h"
#include "platform/graphics/graphics.h"
#include "platform/files/files.h"
#include "platform/files/output_file.h"
#include "platform/files/png_write.h"
#include "run/number_text.h"
#include "spectrum/peak.h"

namespace {

std::string png_pattern;
std::string csv_pattern;

[[noreturn]] void SampleFileRefused(const std::string& name) {
  OutputFailed(name + " is the sample file; not overwritten");
}

void Write(const std::string& name, std::string_view bytes) {
  const int error = WriteFileWhole(name, bytes);
  if (error == kTargetIsSampleFile) SampleFileRefused(name);
  if (error != 0) OutputFailed("cannot write " + name + ": " + std::strerror(error));
}

}  // namespace

void RefuseSampleFile(const std::string& name) {
  if (IsSampleFile(name)) SampleFileRefused(name);
}

void SetExportNames(std::string png, std::string csv) {
  png_pattern = std::move(png);
  csv_pattern = std::move(csv);
}

std::string ExpandPassNumber(std::string_view pattern, int pass) {
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      name += std::to_string(pass);
      ++i;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      name += '%';
      ++i;
    } else {
      name += pattern[i];
    }
  }
  return name;
}

std::string CsvRow(int32_t bin, float record_span, float magnitude) {
  return std::to_string(bin) + ',' + FixedText(static_cast<long double>(bin) / record_span, 4) +
         ',' + SignificantText(magnitude, 9) + '\n';
}

std::string BandCsv() {
  AnalysisRecord& a = AnalysisState;
  const float kept = a.BinMagnitude;
  std::string csv = "bin,hz,magnitude\n";
  // MagnitudeAt keeps every bin inside the arrays: beyond the transform it reads bin N - 1,
  // below bin 0 bin 0, as the peak search and the plot do.
  for (int32_t k = a.MinBin; k <= a.MaxBin; ++k) {
    MagnitudeAt(static_cast<int16_t>(k));
    csv += CsvRow(k, a.RecordSpan, a.BinMagnitude);
  }
  a.BinMagnitude = kept;
  return csv;
}

void WriteExports(int pass) {
  if (!png_pattern.empty()) {
    const std::string name = ExpandPassNumber(png_pattern, pass);
    std::string failure;
    const std::string png = EncodePng(GraphicsPixels(), &failure);
    if (png.empty()) OutputFailed("cannot write " + name + ": " + failure);
    Write(name, png);
  }
  if (!csv_pattern.empty()) Write(ExpandPassNumber(csv_pattern, pass), BandCsv());
}
