// SPDX-License-Identifier: MIT
// The command line: no arguments (the dialog), --help, --version, or one pass of a file with
// the dialog's answers given as options. The values stay text: they are typed into the
// dialog's own steps, which convert and check them as they do a typed answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CommandLine {
  enum Action { kDialog, kOnePass, kHelp, kVersion, kMalformed } action = kDialog;
  std::string problem;   // kMalformed: what is wrong, one line without its end
  std::string samples = "4096";
  std::string skips = "1";
  std::string offset = "0";
  bool squared = false;
  std::optional<std::string> band_low;   // absent: 0 up to the printed range's upper end
  std::optional<std::string> band_high;
  std::string file;      // kOnePass: the sample file; "-" is standard input
  std::string png;       // export names, empty when not asked for; %d is the pass number
  std::string csv;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Whether text is one integer as a numeric answer writes it (an optional sign, then decimal
// digits or "$" and hexadecimal digits, within 32 bits), and nothing else.
bool IsIntegerText(const std::string& text);

// The usage line and the whole --help text.
extern const char* const kUsage;
extern const char* const kHelp;
