// SPDX-License-Identifier: MIT
#include "run/exports.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "core/analysis_state.h"
#include "core/run_error.h"
#include "platform/graphics/graphics.h"
#include "platform/files/output_file.h"
#include "platform/files/png_write.h"
#include "spectrum/peak.h"

namespace {

std::string png_pattern;
std::string csv_pattern;

void Write(const std::string& name, std::string_view bytes, int error) {
  if (error == 0) error = WriteFileWhole(name, bytes);
  if (error == 0) return;
  const std::string message = "specan: cannot write " + name + ": " + std::strerror(error) + "\n";
  ReportOnStandardError();
  EndRun(kStatusOutputFailed, message);
}

}  // namespace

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
  char row[96];
  std::snprintf(row, sizeof row, "%d,%.4Lf,%.9g\n", bin,
                static_cast<long double>(bin) / record_span, static_cast<double>(magnitude));
  return row;
}

std::string BandCsv() {
  const AnalysisRecord& st = AnalysisState;
  std::string csv = "bin,hz,magnitude\n";
  // As MagnitudeAt gives them: beyond the transform bin N - 1, below bin 0 bin 0, as the peak
  // search and the plot read them.
  const std::span<const float> magnitude = BandMagnitudes();
  for (int32_t k = st.MinBin; k <= st.MaxBin; ++k) {
    csv += CsvRow(k, st.RecordSpan, magnitude[static_cast<std::size_t>(k - st.MinBin)]);
  }
  return csv;
}

void WriteExports(int pass) {
  if (!png_pattern.empty()) {
    const std::string png = EncodePng(GraphicsPixels());
    Write(ExpandPassNumber(png_pattern, pass), png, png.empty() ? ENOMEM : 0);
  }
  if (!csv_pattern.empty()) Write(ExpandPassNumber(csv_pattern, pass), BandCsv(), 0);
}
