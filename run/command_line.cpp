// SPDX-License-Identifier: MIT
#include "run/command_line.h"

#include <string_view>

#include "core/analysis_state.h"
#include "platform/terminal/line_editor.h"
#include "run/dialog.h"

const char* const kUsage =
    "usage: specan [--png FILE] [--csv FILE]   the dialog, pass after pass\n"
    "       specan [OPTIONS] FILE              one pass (FILE - is standard input)\n"
    "       specan --help | --version\n";

const char* const kHelp =
    "usage: specan [--png FILE] [--csv FILE]   the dialog, pass after pass\n"
    "       specan [OPTIONS] FILE              one pass (FILE - is standard input)\n"
    "       specan --help | --version\n"
    "\n"
    "Spectrum analyser for files of raw unsigned 8-bit samples (128 = zero level,\n"
    "4096 samples per 0.2485 s). The dialog asks in each pass for the settings and\n"
    "the file, transforms the samples and shows the waveform, the band's spectrum\n"
    "and its strongest frequency; any key starts the next pass, the break key\n"
    "(Ctrl+C) ends the run. One pass takes the settings from the options, shows\n"
    "nothing and prints a summary on standard output:\n"
    "  peak: <hertz> Hz    the strongest bin of the band in whole hertz (or: none)\n"
    "  bin: <k>            that bin\n"
    "  estimate: <hertz> Hz  its frequency interpolated between the bins\n"
    "  magnitude: <m>      its magnitude\n"
    "\n"
    "Options:\n"
    "  -n, --samples N   number of samples transformed (default 4096)\n"
    "  -d, --skips K     use every K-th byte of the file (default 1)\n"
    "  -o, --offset M    index of the first byte used (default 0)\n"
    "  -s, --squared     analyse the squared signal (default: normal)\n"
    "  -b, --band LO:HI  band of interest in hertz (default 0 up to the upper end\n"
    "                    of the covered range)\n"
    "      --png FILE    write the results screen as a 640x480 PNG (default: none)\n"
    "      --csv FILE    write bin,hz,magnitude for the band's bins (default: none)\n"
    "      --help        show this text\n"
    "      --version     show the version\n"
    "\n"
    "Numbers are decimal or $hexadecimal, with an optional sign. With the dialog,\n"
    "--png and --csv write every pass: %d in the name is the pass number (%% is %).\n"
    "\n"
    "Exit status: 0 done; 2 a malformed command line; 73 a result file or the\n"
    "summary could not be written; 1 graphics did not start; 255 the break key;\n"
    "otherwise the number NNN of \"Runtime error NNN at STEP.\" (on standard error\n"
    "in one pass, on standard output with the dialog).\n";

bool IsIntegerText(const std::string& text) {
  // The dialog skips blanks around the integer and ignores what follows it; an option's value
  // is the integer alone.
  if (text.empty() || text.find(' ') != std::string::npos) return false;
  return ParseIntegerAnswer(text).kind == IntegerAnswer::kOk;
}

namespace {

struct Option {
  char letter;            // 0: long form only
  std::string_view name;  // without the leading "--"
  bool takes_value;
};
constexpr Option kOptions[] = {
    {'n', "samples", true}, {'d', "skips", true},  {'o', "offset", true},
    {'s', "squared", false}, {'b', "band", true},  {0, "png", true},
    {0, "csv", true},        {0, "help", false},    {0, "version", false},
};

CommandLine Malformed(std::string problem) {
  CommandLine c;
  c.action = CommandLine::kMalformed;
  c.problem = std::move(problem);
  return c;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  std::vector<std::string> files;
  bool given_settings = false;  // a setting makes sense only with a file
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Find the option: -x, -xVALUE, --name, --name=VALUE.
    const Option* option = nullptr;
    std::optional<std::string> value;
    if (arg[1] == '-') {
      const size_t eq = arg.find('=');
      const std::string_view name = std::string_view(arg).substr(2, eq == std::string::npos ? eq : eq - 2);
      for (const Option& o : kOptions)
        if (o.name == name) option = &o;
      if (option && eq != std::string::npos) {
        if (!option->takes_value) return Malformed("option --" + std::string(name) + " takes no value");
        value = arg.substr(eq + 1);
      }
    } else {
      for (const Option& o : kOptions)
        if (o.letter != 0 && o.letter == arg[1]) option = &o;
      if (option && arg.size() > 2) {
        if (!option->takes_value) return Malformed("option -" + std::string(1, arg[1]) + " takes no value");
        value = arg.substr(2);
      }
    }
    if (!option) return Malformed("unknown option " + arg);
    const std::string shown = option->letter ? "-" + std::string(1, option->letter)
                                             : "--" + std::string(option->name);
    if (option->takes_value && !value) {
      if (i + 1 >= args.size()) return Malformed("option " + shown + " needs a value");
      value = args[++i];
    }

    if (option->name == "help" || option->name == "version") {
      CommandLine only;
      only.action = option->name == "help" ? CommandLine::kHelp : CommandLine::kVersion;
      return only;
    }
    if (option->name == "squared") {
      c.squared = true;
      given_settings = true;
    } else if (option->name == "png" || option->name == "csv") {
      if (value->empty()) return Malformed("option --" + std::string(option->name) + " needs a file name");
      (option->name == "png" ? c.png : c.csv) = *value;
    } else if (option->name == "band") {
      const size_t colon = value->find(':');
      if (colon == std::string::npos)
        return Malformed("the band '" + *value + "' is not LO:HI");
      const std::string low = value->substr(0, colon);
      const std::string high = value->substr(colon + 1);
      if (!IsIntegerText(low) || !IsIntegerText(high))
        return Malformed("the band '" + *value + "' is not LO:HI in whole hertz");
      c.band_low = low;
      c.band_high = high;
      given_settings = true;
    } else {
      if (!IsIntegerText(*value))
        return Malformed("the value '" + *value + "' of " + shown + " is not an integer");
      (option->name == "samples" ? c.samples : option->name == "skips" ? c.skips : c.offset) =
          *value;
      given_settings = true;
    }
  }
  if (files.size() > 1) return Malformed("more than one file given: " + files[1]);
  if (!files.empty() && files[0].empty())
    return Malformed("the file name is empty (- reads standard input)");
  if (files.empty()) {
    if (given_settings) return Malformed("no file given");
    c.action = CommandLine::kDialog;
    return c;
  }
  // The file name is an answer of the dialog's line input, which holds kLineMaxChars
  // characters; a longer one would be cut and name another file.
  if (LineCharCount(files[0]) > kLineMaxChars)
    return Malformed("the file name is longer than " + std::to_string(kLineMaxChars) +
                     " characters");
  c.action = CommandLine::kOnePass;
  c.file = files[0];
  return c;
}
