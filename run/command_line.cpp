// SPDX-License-Identifier: MIT
#include "run/command_line.h"

#include "core/analysis_state.h"
#include "platform/terminal/line_editor.h"
#include "run/dialog.h"

namespace {

constexpr std::string_view kUsageLines =
    "usage: specan [--png FILE] [--csv FILE]   the dialog, pass after pass\n"
    "       specan [OPTIONS] FILE              one pass (FILE - is standard input)\n"
    "       specan --help | --version\n";

constexpr std::string_view kAbout =
    "Spectrum analyser for files of raw unsigned 8-bit samples (128 = zero level,\n"
    "4096 samples per 0.2485 s). The dialog asks in each pass for the settings and\n"
    "the file, transforms the samples and shows the waveform, the band's spectrum\n"
    "and its strongest frequency; any key starts the next pass, the break key\n"
    "(Ctrl+C) ends the run. One pass takes the settings from the options, shows\n"
    "nothing and prints a summary on standard output:\n"
    "  peak: <hertz> Hz    the strongest bin of the band in whole hertz (or: none)\n"
    "  bin: <k>            that bin\n"
    "  estimate: <hertz> Hz  its frequency interpolated between the bins\n"
    "  magnitude: <m>      its magnitude\n";

constexpr std::string_view kNotes =
    "Numbers are decimal or $hexadecimal, with an optional sign. Short options may\n"
    "be bundled (-sb 0:2000) and take their value joined or apart (-n4096, -n 4096);\n"
    "long ones as --name VALUE or --name=VALUE; -- ends the options. With the dialog,\n"
    "--png and --csv write every pass: %d in the name is the pass number (%% is %).\n"
    "\n"
    "Exit status: 0 done; 2 a malformed command line; 73 a result file or the\n"
    "summary could not be written; 1 graphics did not start; 255 the break key;\n"
    "otherwise the number NNN of \"Runtime error NNN at STEP.\" (on standard error\n"
    "in one pass, on standard output with the dialog).\n";

// The column where the help texts start.
constexpr size_t kHelpColumn = 20;

std::string Integer(std::string& field, const std::string& value, std::string_view shown) {
  if (!IsIntegerText(value))
    return "the value '" + value + "' of " + std::string(shown) + " is not an integer";
  field = value;
  return {};
}

std::string ResultFile(std::string& field, const std::string& value, std::string_view name) {
  if (value.empty()) return "option --" + std::string(name) + " needs a file name";
  field = value;
  return {};
}

std::string Band(CommandLine& c, const std::string& value) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos) return "the band '" + value + "' is not LO:HI";
  const std::string low = value.substr(0, colon);
  const std::string high = value.substr(colon + 1);
  if (!IsIntegerText(low) || !IsIntegerText(high))
    return "the band '" + value + "' is not LO:HI in whole hertz";
  c.band_low = low;
  c.band_high = high;
  return {};
}

constexpr OptionRow kOptions[] = {
    {'n', "samples", "N", "number of samples transformed (default 4096)", true,
     [](CommandLine& c, const std::string& v) { return Integer(c.samples, v, "-n"); }},
    {'d', "skips", "K", "use every K-th byte of the file (default 1)", true,
     [](CommandLine& c, const std::string& v) { return Integer(c.skips, v, "-d"); }},
    {'o', "offset", "M", "index of the first byte used (default 0)", true,
     [](CommandLine& c, const std::string& v) { return Integer(c.offset, v, "-o"); }},
    {'s', "squared", "", "analyse the squared signal (default: normal)", true,
     [](CommandLine& c, const std::string&) {
       c.squared = true;
       return std::string();
     }},
    {'b', "band", "LO:HI",
     "band of interest in hertz (default 0 up to the upper end\nof the covered range)", true,
     Band},
    {0, "png", "FILE", "write the results screen as a 640x480 PNG (default: none)", false,
     [](CommandLine& c, const std::string& v) { return ResultFile(c.png, v, "png"); }},
    {0, "csv", "FILE", "write bin,hz,magnitude for the band's bins (default: none)", false,
     [](CommandLine& c, const std::string& v) { return ResultFile(c.csv, v, "csv"); }},
    {'h', "help", "", "show this text", false,
     [](CommandLine& c, const std::string&) {
       c.action = CommandLine::kHelp;
       return std::string();
     }},
    {'V', "version", "", "show the version", false,
     [](CommandLine& c, const std::string&) {
       c.action = CommandLine::kVersion;
       return std::string();
     }},
};

CommandLine Malformed(std::string problem) {
  CommandLine c;
  c.action = CommandLine::kMalformed;
  c.problem = std::move(problem);
  return c;
}

const OptionRow* FindLong(std::string_view name) {
  for (const OptionRow& o : kOptions)
    if (o.name == name) return &o;
  return nullptr;
}

const OptionRow* FindShort(char letter) {
  for (const OptionRow& o : kOptions)
    if (o.letter != 0 && o.letter == letter) return &o;
  return nullptr;
}

std::string Shown(const OptionRow& o) {
  return o.letter ? "-" + std::string(1, o.letter) : "--" + std::string(o.name);
}

}  // namespace

std::span<const OptionRow> CommandLineOptions() { return kOptions; }

bool IsIntegerText(const std::string& text) {
  // The dialog skips blanks around the integer and ignores what follows it; an option's value
  // is the integer alone.
  if (text.empty() || text.find(' ') != std::string::npos) return false;
  return ParseIntegerAnswer(text).kind == IntegerAnswer::kOk;
}

std::string UsageText() { return std::string(kUsageLines); }

std::string HelpText() {
  std::string text = std::string(kUsageLines) + "\n" + std::string(kAbout) + "\nOptions:\n";
  for (const OptionRow& o : kOptions) {
    std::string names = o.letter ? "  -" + std::string(1, o.letter) + ", " : std::string(6, ' ');
    names += "--" + std::string(o.name);
    if (!o.value.empty()) names += " " + std::string(o.value);
    names.resize(std::max(names.size() + 1, kHelpColumn), ' ');
    text += names;
    for (const char c : o.help) {
      text += c;
      if (c == '\n') text += std::string(kHelpColumn, ' ');
    }
    text += '\n';
  }
  return text + "\n" + std::string(kNotes);
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  std::vector<std::string> files;
  bool given_settings = false;  // a setting makes sense only with a file
  bool options_end = false;
  // Applies one option with its value, taking the value from the next argument when it needs
  // one and none came joined to it.
  size_t i = 0;
  auto apply = [&](const OptionRow& o, std::string_view typed,
                   std::optional<std::string> value) -> std::string {
    if (o.value.empty() && value) return "option " + std::string(typed) + " takes no value";
    if (!o.value.empty() && !value) {
      if (i + 1 >= args.size()) return "option " + Shown(o) + " needs a value";
      value = args[++i];
    }
    given_settings = given_settings || o.setting;
    return o.apply(c, value.value_or(""));
  };
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string problem;
    if (arg[1] == '-') {
      // --name, --name=VALUE
      const size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? eq : eq - 2);
      const OptionRow* o = FindLong(name);
      if (!o) return Malformed("unknown option " + arg);
      problem = apply(*o, "--" + name, eq == std::string::npos ? std::nullopt
                                                  : std::optional<std::string>(arg.substr(eq + 1)));
    } else {
      // -x, -xVALUE, and bundles of flags ending in at most one option with a value: -sb LO:HI
      for (size_t k = 1; k < arg.size() && problem.empty(); ++k) {
        const OptionRow* o = FindShort(arg[k]);
        if (!o) return Malformed("unknown option -" + std::string(1, arg[k]));
        if (!o->value.empty() && k + 1 < arg.size()) {
          problem = apply(*o, Shown(*o), arg.substr(k + 1));
          break;
        }
        problem = apply(*o, Shown(*o), std::nullopt);
      }
    }
    if (!problem.empty()) return Malformed(problem);
    if (c.action == CommandLine::kHelp || c.action == CommandLine::kVersion) {
      CommandLine only;
      only.action = c.action;
      return only;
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

std::vector<std::optional<std::string>> DialogAnswers(const CommandLine& command) {
  return {command.samples,
          command.skips,
          command.offset,
          std::string(command.squared ? "S" : "N"),
          command.band_low.value_or("0"),
          command.band_high,
          command.file == "-" ? std::string() : command.file};
}
