// SPDX-License-Identifier: MIT
// The command line: no arguments (the dialog), --help, --version, one pass of a file with
// the dialog's answers given as options, or live analysis of a stream (--live). The values stay text: they are typed into the
// dialog's own steps, which convert and check them as they do a typed answer.
//
// Every option is one row of a table (command_line.cpp): its names, its value, its help text
// and what it sets. The parser, --help, the usage line and the completion all read that table,
// so an option is added in one place.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis_state.h"
#include "display/views.h"
#include "run/music.h"

struct CommandLine {
  enum Action { kDialog, kOnePass, kLive, kHelp, kVersion, kMalformed } action = kDialog;
  std::string problem;   // kMalformed: what is wrong, one line without its end
  std::string samples = "4096";
  std::string skips = "1";
  std::string offset = "0";
  bool squared = false;
  std::optional<std::string> band_low;   // absent: from above bin 0 up to the range's upper end
  std::optional<std::string> band_high;
  std::string file;      // kOnePass: the sample file; "-" is standard input
  std::vector<std::string> files;  // kOnePass: every file in turn, file the first of them
  bool summary_csv = false;        // --summary csv: a header and one row a file
  std::string png;       // export names, empty when not asked for; %d is the pass number,
  std::string csv;       // %f the file's name without its folder and last extension
  // Live analysis: a stream (file "-" or a named one) or, with no file, the sound input.
  bool live = false;
  std::optional<std::string> hop;    // bytes from one window to the next; absent: N * K / 4
  std::string fps = "25";            // frames a second at most
  std::optional<std::string> jobs;   // live rows and the picture of a file: worker processes;
                                     // absent: one a core
  std::optional<std::string> track;  // the rows' file ("-": standard output)
  std::optional<std::string> device; // the sound server's source; absent: its default
  std::vector<std::string_view> given;  // the long names of the options given, in order
  bool raw = false;                   // every file raw samples, no sound file decoded
  long double start_seconds = 0.0L;   // where every pass's buffer starts in the recording
  int channel = 0;                    // of a sound file: 0 the channels' mean, 1 the first
  int depth = 0;                      // decoded and captured sound: 0 full, 8 as bytes
  WindowKind window = WindowKind::kRect;  // every pass's window
  long double rate = 0.0L;            // --rate HZ: the raw samples' rate; 0: the system's
  bool rate_native = false;           // --rate native: a sound file at its own rate
  int64_t rate_numerator = 0;         // --rate HZ exactly: numerator / denominator
  int64_t rate_denominator = 1;
  ViewSettings views;                 // --view, --scale, --floor: how the results are drawn
  MusicOptions music;                 // --notes, --a4, --peaks, --pitch: every pass's
  // The sound over time: a picture of the whole file through the live windows.
  std::string spectrogram;            // the PNG's name; empty: none
  int picture_width = 1280;           // the plot's columns and rows, the margins outside them
  int picture_height = 480;
};

// One option. A row sets its fields of CommandLine through apply, which gives the problem
// (without "specan: ") when the value is not one it takes, or an empty string.
struct OptionRow {
  char letter;             // the short form -x; 0: long form only
  std::string_view name;   // the long form, without the leading "--"
  std::string_view value;  // the value's name in the help (N, FILE); empty: takes no value
  std::string_view help;   // its line in --help; a '\n' continues it on the next line
  bool setting;            // a setting of the pass, which makes sense only with a file
  std::string (*apply)(CommandLine& command, const std::string& value);
};
std::span<const OptionRow> CommandLineOptions();

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The dialog's answers of a one-shot pass in the order it asks for them. The band's edges, when
// not given, come from the covered range (the lowest whole hertz above bin 0, the printed
// range's upper end): known only once the dialog has derived it, so they stay absent here.
// The file name ends them when the dialog is to ask for it; a stream's settings go without.
enum class FileNameAnswer { kGiven, kLeftOut };
std::vector<std::optional<std::string>> DialogAnswers(const CommandLine& command,
                                                      FileNameAnswer file);

// Whether text is one integer as a numeric answer writes it (an optional sign, then decimal
// digits or "$" and hexadecimal digits, within 32 bits), and nothing else.
bool IsIntegerText(const std::string& text);

// The usage lines, and the whole --help text, made from the table.
std::string UsageText();
std::string HelpText();
