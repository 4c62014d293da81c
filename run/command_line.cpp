// SPDX-License-Identifier: MIT
#include "run/command_line.h"

#include <cmath>
#include <cstdlib>

#include "core/analysis_state.h"
#include "platform/terminal/line_editor.h"
#include "run/dialog.h"
#include "run/exports.h"
#include "signal/window.h"

namespace {

// Stands alone as UsageText and opens HelpText, which puts a blank line after it, so its last line
// must end in a newline.
constexpr std::string_view kUsageLines =
    "usage: specan [--raw] [--start S] [--png FILE] [--csv FILE] [--notes] [--a4 HZ]\n"
    "              [--peaks K] [--pitch]   the dialog\n"
    "       specan [OPTIONS] FILE...    one pass a file (FILE - is standard input)\n"
    "       specan --live [OPTIONS] [SOURCE]    live: a stream, or the sound input\n"
    "       specan --spectrogram PNG [OPTIONS] FILE    the sound over time\n"
    "       specan --help | --version\n";

// HelpText puts this between the usage and the option table. It is copied as it stands: each line
// is broken by hand and needs its own newline.
constexpr std::string_view kAbout =
    "Spectrum analyser for sound files and for files of raw unsigned 8-bit samples\n"
    "(128 = zero level, 4096 samples per 0.2485 s). The dialog asks in each pass for\n"
    "the settings and the file, transforms the samples and shows the waveform, the\n"
    "band's spectrum and its strongest frequency; any key starts the next pass, the\n"
    "break key (Ctrl+C) ends the run. One pass takes the settings from the options,\n"
    "shows nothing and prints a summary on standard output:\n"
    "  source: <format>, <rate> Hz, <n> channels, <length> s, from <start> s\n"
    "                      a sound file only\n"
    "  peak: <hertz> Hz    the strongest bin of the band in whole hertz (or: none)\n"
    "  bin: <k>            that bin\n"
    "  estimate: <hertz> Hz  its frequency interpolated between the bins\n"
    "  magnitude: <m>      its magnitude\n"
    "  level: <dB> dBFS    that against a full-scale sine at a bin centre\n"
    "  note: A4 +0.0 cents --notes: the estimate's nearest note and its cents\n"
    "  peaks: <hertz> ...  --peaks K: the band's strongest local maxima\n"
    "  pitch: <hertz> Hz   --pitch: the fundamental (or: none)\n"
    "These three show on the line below the results screen too, in the dialog and\n"
    "live; a tuner: specan --live --pitch --notes -b 60:1200\n"
    "With several files each is one pass in turn, its summary after a line\n"
    "\"file: NAME\"; a file that fails is told on standard error and the run goes on.\n"
    "--summary csv prints a header and one row a file instead: file,peak_hz,bin,\n"
    "estimate_hz,magnitude,level_db, the music's columns as live, then error (a\n"
    "failed file: its name, empty fields, the reason).\n"
    "\n"
    "A sound file, known by its header, is decoded, its channels averaged (or one\n"
    "taken, --channel) and resampled to the samples' own rate: WAV, AIFF, AU, CAF,\n"
    "FLAC, Ogg Vorbis or Opus, MP3, Wave64, VOC and the other formats of libsndfile;\n"
    "with the package specan-ffmpeg also MP4, M4A, MOV (AAC, ALAC), Matroska, WebM,\n"
    "WMA, WavPack, APE, TTA, AMR, DSF, AC-3 and ADTS AAC; so is standard input of\n"
    "one pass and live that starts with a header (--raw keeps it raw). Any other\n"
    "file, and the dialog's standard input, is raw samples. At full depth the\n"
    "resampler's 32-bit floats enter the transform (--depth 8: their bytes). What a\n"
    "pass could not hear is told on standard error as a warning (sound above the\n"
    "rate's limit, channels that cancel, a cut or damaged file, a raw file that is\n"
    "empty or looks like text).\n"
    "\n"
    "Live analysis (--live) transforms window after window of a stream: SOURCE -\n"
    "is standard input, a file is read as a stream, none is the\n"
    "sound input (the sound server's default source, or --device). On a terminal it\n"
    "shows the results screen of the newest samples; otherwise, or with --track, it\n"
    "writes one CSV row a window: start,seconds,bin,peak_hz,estimate_hz,magnitude,\n"
    "magnitude_db, then note,cents (--notes), peak2_hz..peakK_hz (--peaks),\n"
    "pitch_hz,confidence (--pitch).\n"
    "Window i is bytes i*H, i*H+K, ..., i*H+(N-1)*K of the stream, each one exact\n"
    "pass; frames show the newest N*K bytes at most F times a second. The stream's\n"
    "end ends the run (status 0), and so does the break (255, every row whole).\n"
    "\n"
    "The spectrogram (--spectrogram PNG FILE) runs the same windows over the whole\n"
    "of a file (from --start): time across, frequency up, the level in dB as a\n"
    "colour of the viridis map (0 dB a full-scale sine, down to -120 dB), with\n"
    "labelled axes and a legend. Its windows are grouped in order, as many to a\n"
    "column as make the picture --width columns at most, each column the highest\n"
    "level of its windows bin by bin; --track writes their rows in the same run.\n";

// The close of HelpText. It is appended as plain text and not used as a format here, so %d, %f and
// %% reach the reader as written.
constexpr std::string_view kNotes =
    "Numbers are decimal or $hexadecimal, with an optional sign. Short options may\n"
    "be bundled (-sb 0:2000) and take their value joined or apart (-n4096, -n 4096);\n"
    "long ones as --name VALUE or --name=VALUE; -- ends the options. With the dialog,\n"
    "--png and --csv write every pass: %d in the name is the pass number (%% is %);\n"
    "--raw, --start, --view, --scale and --floor hold for every pass. %f in the name\n"
    "is the file's name without its folder and last extension; with several files\n"
    "each file's name must differ. A result file is complete or not there, and never\n"
    "replaces the sample file.\n"
    "\n"
    "Exit status: 0 done; 1 graphics did not start; 2 a malformed command line,\n"
    "--start at or past the end of the file, or a band outside the range (one pass,\n"
    "live), or a spectrogram of a file whose length is not known; 65 a sound file\n"
    "that cannot be decoded (one pass, live); 69 no sound input (live); 73 a result\n"
    "file, the summary, the rows or this text could not be written, or a result file\n"
    "would replace the sample file; 255 the break key in the dialog, live and the\n"
    "spectrogram (which then writes no picture); otherwise the number NNN of\n"
    "\"Runtime error NNN at STEP.\" (on standard error in one pass and live, on\n"
    "standard output with the dialog). With several files the status is that of the\n"
    "first that failed. On Ctrl+C, SIGTERM, SIGHUP or SIGQUIT one pass removes its\n"
    "unfinished file and dies by the signal (130 in a shell for Ctrl+C).\n";

// The column where the help texts start.
constexpr size_t kHelpColumn = 20;

// Takes an option's whole number and keeps it as typed, since DialogAnswers hands it on as an
// answer's text. Like the other value readers here it returns the problem, or an empty string when
// the value was taken; ParseCommandLine turns a problem into kMalformed. Only the form is checked
// here, not the range.
std::string Integer(std::string& field, const std::string& value, std::string_view shown) {
  if (!IsIntegerText(value))
    return "the value '" + value + "' of " + std::string(shown) + " is not an integer";
  field = value;
  return {};
}

// An empty name must be refused: an empty field means that the file was not asked for, and
// SharedResultName and PictureProblem both read it that way. With --png= the field would look as
// if the option had not been given.
std::string ResultFile(std::string& field, const std::string& value, std::string_view name) {
  if (value.empty()) return "option --" + std::string(name) + " needs a file name";
  field = value;
  return {};
}

// A count above zero, decimal or $hexadecimal.
std::string Positive(std::optional<std::string>& field, const std::string& value,
                     std::string_view shown) {
  // The form is tested first, so the parsed value counts only for text that is an integer: 0 and
  // -3 fail on the value, "many" on the form. The text is stored, not the number.
  if (!IsIntegerText(value) || ParseIntegerAnswer(value).value < 1)
    return "the value '" + value + "' of " + std::string(shown) + " is not a count above 0";
  field = value;
  return {};
}

// Seconds as a decimal number, at least 0: digits with an optional fraction.
std::string Start(CommandLine& c, const std::string& value) {
  // Without a point, find gives npos and substr takes the whole text: "12" splits into "12" and
  // "", "2.5" into "2" and "5", ".5" into "" and "5".
  const size_t point = value.find('.');
  const std::string whole = value.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : value.substr(point + 1);
  // Holds for an empty text too, which is why the test below asks separately that the two parts
  // are not both empty (a lone "." or no text at all).
  const auto digits = [](const std::string& t) {
    return t.find_first_not_of("0123456789") == std::string::npos;
  };
  // strtold would also take signs, exponents, "inf" and "nan"; the digit test refuses them
  // beforehand, so "1e3" and "-1" fail here. "1.2.3" fails because its fraction is "2.3".
  if (!digits(whole) || !digits(fraction) || (whole.empty() && fraction.empty()))
    return "the start '" + value + "' is not a number of seconds (0 or more)";
  c.start_seconds = std::strtold(value.c_str(), nullptr);
  return {};
}

// mix, or a channel's number from 1.
std::string Channel(CommandLine& c, const std::string& value) {
  // The mix is kept as 0, which no channel can have, as their numbers start at 1.
  if (value == "mix") {
    c.channel = 0;
    return {};
  }
  // At most four digits, so the number is 9999 at most and std::stoi below cannot overflow and
  // throw. Leading zeros count as digits: "0002" is channel 2, "00002" is refused.
  const bool digits = !value.empty() && value.size() <= 4 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  // The order matters: std::stoi throws on text without a number, so it runs only once the digits
  // are known to be there.
  if (!digits || std::stoi(value) < 1)
    return "the channel '" + value + "' is not mix or a channel's number (1 the first)";
  c.channel = std::stoi(value);
  return {};
}

// Pixels of the plot, lo..hi.
std::string Pixels(int& field, const std::string& value, std::string_view shown, int lo, int hi) {
  // Parsed before the form is known, but the value is looked at only when IsIntegerText has held;
  // the || stops at the first failure.
  const auto parsed = ParseIntegerAnswer(value);
  if (!IsIntegerText(value) || parsed.value < lo || parsed.value > hi)
    return "the value '" + value + "' of " + std::string(shown) + " is not a number of pixels " +
           std::to_string(lo) + ".." + std::to_string(hi);
  // The range test has bounded the value by lo and hi, so the cast to int loses nothing.
  field = static_cast<int>(parsed.value);
  return {};
}

// A4's frequency: hertz as digits with an optional fraction, above 0.
std::string ConcertPitch(CommandLine& c, const std::string& value) {
  // The same split as in Start: "442" has no fraction, "441.5" gives "441" and "5", and a lone "."
  // leaves both parts empty and is refused.
  const size_t point = value.find('.');
  const std::string whole = value.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : value.substr(point + 1);
  const auto digits = [](const std::string& t) {
    return t.find_first_not_of("0123456789") == std::string::npos;
  };
  // Converted before the digits are checked; the result is used only if all the tests below pass.
  const long double hz = std::strtold(value.c_str(), nullptr);
  // A run of digits too long for a long double converts to infinity, which the digit test cannot
  // see, so isfinite refuses it. Zero, as "0" or "0.0", fails on hz > 0.
  if (!digits(whole) || !digits(fraction) || (whole.empty() && fraction.empty()) ||
      !(hz > 0.0L) || !std::isfinite(hz))
    return "the value '" + value + "' of --a4 is not a frequency in hertz above 0";
  c.music.a4 = hz;
  return {};
}

// How many local maxima: 1 to kMostPeaks.
constexpr int32_t kMostPeaks = 100;
// Both ends are included: 1 and 100 pass, 0 and 101 do not. Unlike -n, the number itself is stored
// and not its text.
std::string PeakCount(CommandLine& c, const std::string& value) {
  if (!IsIntegerText(value) || ParseIntegerAnswer(value).value < 1 ||
      ParseIntegerAnswer(value).value > kMostPeaks)
    return "the value '" + value + "' of --peaks is not a count from 1 to " +
           std::to_string(kMostPeaks);
  c.music.peaks = ParseIntegerAnswer(value).value;
  return {};
}

// Splits at the first colon, so "0:2000" gives "0" and "2000". Whether the ends are in order or
// inside the covered range is not tested here; a reversed band passes this reader.
std::string Band(CommandLine& c, const std::string& value) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos) return "the band '" + value + "' is not LO:HI";
  const std::string low = value.substr(0, colon);
  const std::string high = value.substr(colon + 1);
  // Both ends are required, as IsIntegerText refuses an empty text: "100:" does not mean up to the
  // end. The fields are written only after both have passed, so a bad band leaves neither changed.
  if (!IsIntegerText(low) || !IsIntegerText(high))
    return "the band '" + value + "' is not LO:HI in whole hertz";
  c.band_low = low;
  c.band_high = high;
  return {};
}

// The message takes its names from WindowNames, so a window added there appears in it without a
// change here. The help row of --window lists the names by hand and must be changed along with it.
std::string Window(CommandLine& c, const std::string& value) {
  const std::optional<WindowKind> kind = WindowByName(value);
  if (!kind) {
    std::string names;
    for (const std::string_view name : WindowNames())
      names += (names.empty() ? "" : ", ") + std::string(name);
    return "the window '" + value + "' is not one of " + names;
  }
  c.window = *kind;
  return {};
}

// Takes every view that ViewNamed knows, spectrogram among them. That one needs --live, which may
// still follow on the line, so ParseCommandLine checks it after the last argument.
std::string ViewOption(CommandLine& c, const std::string& value) {
  const std::optional<View> view = ViewNamed(value);
  if (!view) return "the view '" + value + "' is not one of " + ViewNames();
  c.views.view = *view;
  return {};
}

// Compared exactly, in lower case; the choice is kept as a flag, set for log.
std::string Scale(CommandLine& c, const std::string& value) {
  if (value != "lin" && value != "log") return "the scale '" + value + "' is not lin or log";
  c.views.log_scale = value == "log";
  return {};
}

// The lowest level shown, in dB: a number from -300 to -10, so that one labelled line at least
// stands above it.
std::string Floor(CommandLine& c, const std::string& value) {
  // Stays null when the value is empty, as strtold is then not called. The test below must
  // therefore ask for an empty value before it reads *end.
  char* end = nullptr;
  const long double db = value.empty() ? 0.0L : std::strtold(value.c_str(), &end);
  // *end catches text left after the number, as in "-60dB". The range is written as a negated
  // "inside" so that "nan", which strtold accepts and which fails every comparison, is refused
  // too. Here exponents are allowed: "-6e1" is -60.
  if (value.empty() || *end != '\0' || !(db >= -300.0L && db <= -10.0L))
    return "the floor '" + value + "' is not a level from -300 to -10 dB";
  c.views.floor_db = db;
  return {};
}

// Samples a second as a decimal number above 0: digits with an optional fraction.
std::string Rate(CommandLine& c, const std::string& value) {
  // Each form of --rate sets or clears rate_native, so when the option is repeated the last one
  // decides.
  if (value == "native") {
    c.rate_native = true;
    c.rate = 0.0L;
    return {};
  }
  const size_t point = value.find('.');
  const std::string whole = value.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : value.substr(point + 1);
  const auto digits = [](const std::string& t) {
    return t.find_first_not_of("0123456789") == std::string::npos;
  };
  const long double rate = std::strtold(value.c_str(), nullptr);
  // Up to 10 MHz with 9 decimals: the exact fraction's terms stay within 64 bits.
  if (!digits(whole) || !digits(fraction) || (whole.empty() && fraction.empty()) ||
      !(rate > 0.0L) || !(rate <= 1e7L) || fraction.size() > 9)
    return "the rate '" + value + "' is not a number of samples a second above 0 (at most "
           "10000000, 9 decimals)";
  // The rate is kept twice: as a long double and as an exact fraction built from the digits, since
  // a decimal such as 0.1 has no exact binary form.
  c.rate = rate;
  // With ".5" there are no whole digits, and std::stoll would throw on an empty text, hence the
  // "0".
  c.rate_numerator = std::stoll(whole.empty() ? "0" : whole);
  c.rate_denominator = 1;
  // Each decimal moves numerator and denominator on by a factor of ten: "16482.897" starts as
  // 16482/1 and ends as 16482897/1000. The fraction is not reduced: "44100.0" gives 441000/10.
  // With the limits above the numerator reaches 10^16 at most.
  for (const char digit : fraction) {
    c.rate_numerator = c.rate_numerator * 10 + (digit - '0');
    c.rate_denominator *= 10;
  }
  c.rate_native = false;
  return {};
}

// The one table behind parsing and help. A row holds the letter (0: none), the long name, the
// value's name (empty: a flag), the help, whether it is a setting that needs a file, and the
// reader that stores the value. The rows' order is the order of the help. A newline in a help text
// starts a new line, which HelpText indents.
constexpr OptionRow kOptions[] = {
    {'n', "samples", "N",
     "number of samples transformed (default 4096); one pass\nand live take any power of two "
     "from 64 to 65536",
     true,
     [](CommandLine& c, const std::string& v) { return Integer(c.samples, v, "-n"); }},
    {'d', "skips", "K", "use every K-th byte of the file (default 1)", true,
     [](CommandLine& c, const std::string& v) { return Integer(c.skips, v, "-d"); }},
    {'o', "offset", "M", "index of the first byte used (default 0)", true,
     [](CommandLine& c, const std::string& v) { return Integer(c.offset, v, "-o"); }},
    {'s', "squared", "", "analyse the squared signal (default: normal)", true,
     [](CommandLine& c, const std::string&) {
       // A flag's reader gets an empty text and ignores it; giving the flag twice changes nothing.
       c.squared = true;
       return std::string();
     }},
    {'b', "band", "LO:HI",
     "band of interest in hertz (default: from the lowest whole\nhertz above bin 0 up to the upper end of the covered range;\n"
     "one pass and live refuse a band reversed, below 0 Hz or\nabove the range, and cut one "
     "reaching past its upper end)",
     true, Band},
    {0, "rate", "native|HZ",
     "native: a sound file at its own rate, not resampled; HZ:\nraw samples recorded at HZ "
     "a second, sound resampled to it\n(default: the samples' own 16482.897)", false,
     Rate},
    {0, "window", "NAME",
     "window the samples are multiplied by: rect (default), hann,\nhamming, blackman, "
     "blackman-harris or flattop; magnitudes\nare divided by its coherent gain",
     false, Window},
    {0, "start", "S", "start the buffer S seconds into the recording (default 0)",
     false, Start},
    {0, "channel", "C", "of a sound file: mix (the channels' mean, the default), or\nthe "
     "channel C (1 the first)", false, Channel},
    {0, "depth", "D", "decoded and captured sound at full depth (full, the default:\n"
     "the resampler's 32-bit floats) or as bytes (8: round(128 + 128x))", false,
     [](CommandLine& c, const std::string& v) {
       // Full depth is kept as 0 and bytes as 8, so the field can be tested as a yes or no.
       if (v != "full" && v != "8")
         return "the depth '" + v + "' is not full or 8";
       c.depth = v == "8" ? 8 : 0;
       return std::string();
     }},
    {0, "raw", "", "read every file as raw samples, no sound file decoded", false,
     [](CommandLine& c, const std::string&) {
       c.raw = true;
       return std::string();
     }},
    {0, "png", "FILE", "write the results screen as a 640x480 PNG (default: none)", false,
     [](CommandLine& c, const std::string& v) { return ResultFile(c.png, v, "png"); }},
    {0, "csv", "FILE",
     "write the band's bins as CSV (default: none):\nbin,hz,magnitude,magnitude_db", false,
     [](CommandLine& c, const std::string& v) { return ResultFile(c.csv, v, "csv"); }},
    {0, "view", "NAME",
     "how the results are drawn: frame, the results screen (the\ndefault), or spectrum, the "
     "band in dB on a hertz axis with\nits peak named; live also spectrogram, the windows "
     "so far\nas a waterfall (live: the key v cycles them)",
     false, ViewOption},
    {0, "scale", "S", "spectrum view and spectrogram: the frequency axis, lin\n(linear, the "
     "default) or log (logarithmic)", false, Scale},
    {0, "floor", "DB", "spectrum view: the level at the bottom, -300..-10 dB\n(default -60 "
     "for 8-bit samples, -100 at full depth)", false, Floor},
    {0, "notes", "", "the nearest note (equal temperament) and its cents beside\nthe estimate, "
     "the peaks and the pitch", false,
     [](CommandLine& c, const std::string&) {
       c.music.notes = true;
       return std::string();
     }},
    {0, "a4", "HZ", "the frequency of A4 for --notes (default 440)", false, ConcertPitch},
    {0, "peaks", "K", "the K strongest local maxima of the band, strongest first\n(1 to 100; "
     "each at least 3 bins from a stronger one)", false, PeakCount},
    {0, "pitch", "", "the fundamental of the samples' sound, within the band (YIN,\nrefined on "
     "the harmonics), or none where it is not periodic", false,
     [](CommandLine& c, const std::string&) {
       c.music.pitch = true;
       return std::string();
     }},
    {0, "summary", "FORMAT", "one pass: the summary as text (default) or csv, one row\na file",
     true,
     [](CommandLine& c, const std::string& v) {
       if (v != "text" && v != "csv")
         return "the summary '" + v + "' is not text or csv";
       c.summary_csv = v == "csv";
       return std::string();
     }},
    {0, "live", "", "live analysis of SOURCE (default: the sound input)", false,
     [](CommandLine& c, const std::string&) {
       c.live = true;
       return std::string();
     }},
    {0, "hop", "H", "live: bytes from one window to the next (default N*K/4)", false,
     [](CommandLine& c, const std::string& v) { return Positive(c.hop, v, "--hop"); }},
    {0, "fps", "F", "live: frames a second at most (default 25)", false,
     [](CommandLine& c, const std::string& v) {
       // Positive fills an optional, so a local one takes the text, and c.fps changes only when
       // the value has passed.
       std::optional<std::string> fps;
       std::string problem = Positive(fps, v, "--fps");
       if (problem.empty()) c.fps = *fps;
       return problem;
     }},
    {0, "jobs", "N", "live rows and --spectrogram of a file: N processes share its\nwindows, "
     "the same bytes as one (default: one a core; frames,\nthe sound input and streams take "
     "one); several FILEs: N processes\nshare the files, the same output as one", false,
     [](CommandLine& c, const std::string& v) { return Positive(c.jobs, v, "--jobs"); }},
    {0, "track", "FILE", "live: the rows to FILE as they come (- standard output)",
     false,
     [](CommandLine& c, const std::string& v) {
       // The std::string is spelled out because all returns of a lambda without a declared type
       // must have the same one; a bare literal would not match the return below. "-" passes here
       // as an ordinary name.
       if (v.empty()) return std::string("option --track needs a file name");
       c.track = v;
       return std::string();
     }},
    {0, "device", "NAME", "live: the sound server's source to capture (default: its\ndefault "
     "source; pactl list short sources names them)", false,
     [](CommandLine& c, const std::string& v) {
       if (v.empty()) return std::string("option --device needs a source name");
       c.device = v;
       return std::string();
     }},
    {0, "spectrogram", "FILE", "write the sound over time of the sample file as a PNG\n(default: none)",
     false,
     [](CommandLine& c, const std::string& v) {
       return ResultFile(c.spectrogram, v, "spectrogram");
     }},
    {0, "width", "PX", "spectrogram: the plot's columns (default 1280)", false,
     [](CommandLine& c, const std::string& v) {
       // Both bounds are included: 16 and 8192 columns pass, 15 and 8193 do not.
       return Pixels(c.picture_width, v, "--width", 16, 8192);
     }},
    {0, "height", "PX", "spectrogram: the plot's rows (default 480)", false,
     [](CommandLine& c, const std::string& v) {
       return Pixels(c.picture_height, v, "--height", 16, 4096);
     }},
    {'h', "help", "", "show this text", false,
     [](CommandLine& c, const std::string&) {
       // Only notes the wish; ParseCommandLine looks at the action after each argument and stops
       // reading there.
       c.action = CommandLine::kHelp;
       return std::string();
     }},
    {'V', "version", "", "show the version", false,
     [](CommandLine& c, const std::string&) {
       c.action = CommandLine::kVersion;
       return std::string();
     }},
};

// Starts from a fresh CommandLine, so nothing of the options read before the mistake reaches the
// caller, only the action and the reason.
CommandLine Malformed(std::string problem) {
  CommandLine c;
  c.action = CommandLine::kMalformed;
  c.problem = std::move(problem);
  return c;
}

// Names must match in full: "--sam" is not taken for --samples. The pointer leads into the static
// table and stays valid; it is null for an unknown name.
const OptionRow* FindLong(std::string_view name) {
  for (const OptionRow& o : kOptions)
    if (o.name == name) return &o;
  return nullptr;
}

// Rows without a short form have letter 0, and the extra test keeps a zero character from matching
// the first of them.
const OptionRow* FindShort(char letter) {
  for (const OptionRow& o : kOptions)
    if (o.letter != 0 && o.letter == letter) return &o;
  return nullptr;
}

// The name used in messages: the short form where there is one, so a mistake with --samples is
// told as -n.
std::string Shown(const OptionRow& o) {
  return o.letter ? "-" + std::string(1, o.letter) : "--" + std::string(o.name);
}

// Options that have no meaning in a stream, and options that have meaning only there.
constexpr std::string_view kNotLive[] = {"offset", "png", "csv", "summary"};
// These names are compared with the table's long names; one spelt differently would refuse
// nothing, without any error. jobs is here although several files may use it too: LiveProblem
// makes that exception.
constexpr std::string_view kOnlyLive[] = {"hop", "fps", "track", "device", "jobs"};

// Refused when --live has no SOURCE and so captures the sound input.
constexpr std::string_view kNotCapture[] = {"start", "raw", "channel"};

// Each file of a run writes result files of its own: two that would write the same name
// would leave the last file's only.
std::string SharedResultName(const CommandLine& c, const std::vector<std::string>& files) {
  // Each option's name travels with a pointer to its pattern, so one loop serves both and the
  // message can name the option at fault.
  for (const auto& [option, pattern] : {std::pair{"--png", &c.png}, std::pair{"--csv", &c.csv}}) {
    if (pattern->empty()) continue;
    std::vector<std::string> names;
    for (size_t i = 0; i < files.size(); ++i) {
      // Expanded with the pass number counted from 1. "out.png" for a.wav and b.wav gives the same
      // name twice and is refused; "%f.png" gives a.png and b.png. x/a.wav and y/a.wav still clash
      // with %f, as the folder is dropped.
      names.push_back(ExpandResultName(*pattern, static_cast<int>(i + 1), files[i]));
      // Compares with every earlier name; names[j] belongs to files[j], so the message can tell
      // both files. The first clash ends the search.
      for (size_t j = 0; j < i; ++j) {
        if (names[j] != names[i]) continue;
        return "option " + std::string(option) + " " + *pattern + " names the same file " +
               names[i] + " for " + files[j] + " and " + files[i] +
               " (%f in it is the file's name)";
      }
    }
  }
  return {};
}

// The picture is drawn through the live windows, of a file whose length is known.
constexpr std::string_view kOnlyPicture[] = {"width", "height"};
// fps and device stand here as LiveProblem, in its picture branch, tests only kNotLive and would
// let them through.
constexpr std::string_view kNotPicture[] = {"live", "fps", "device", "view"};

// Goes by the options typed, not by their values, so --width 1280 without --spectrogram is refused
// although 1280 is the default. The first offending option in typing order is the one told.
std::string PictureProblem(const CommandLine& c, const std::vector<std::string>& files) {
  const bool picture = !c.spectrogram.empty();
  for (const std::string_view name : c.given) {
    for (const std::string_view only : kOnlyPicture) {
      if (!picture && name == only) return "option --" + std::string(name) + " needs --spectrogram";
    }
    for (const std::string_view refused : kNotPicture) {
      if (picture && name == refused)
        return "option --" + std::string(name) + " has no meaning with --spectrogram";
    }
  }
  if (picture && files.empty()) return "option --spectrogram needs a FILE";
  // files[0] may be read because the line before has returned when there is no file.
  // ParseCommandLine has already refused a second one.
  if (picture && files[0] == "-")
    return "option --spectrogram needs a FILE of known length, not standard input";
  return {};
}

// capture says that no file was named; it is true for the dialog as well, so the tests pair it
// with c.live. An empty result means that the options fit together.
std::string LiveProblem(const CommandLine& c, bool capture) {
  // The picture's pass goes through the live windows: what a stream refuses it refuses, and
  // what only a stream takes it takes.
  const bool picture = !c.spectrogram.empty();
  for (const std::string_view name : c.given) {
    // A picture is judged only against kNotLive, so hop, track and jobs are accepted without
    // --live, while --png is told as having no meaning with --spectrogram.
    if (picture) {
      for (const std::string_view refused : kNotLive) {
        if (name != refused) continue;
        return "option " + Shown(*FindLong(name)) + " has no meaning with --spectrogram";
      }
      continue;
    }
    for (const std::string_view refused : kNotCapture) {
      if (c.live && capture && name == refused)
        return "option --" + std::string(name) + " has no meaning with the sound input";
    }
    if (c.live && !capture && name == "device")
      return "option --device has no meaning with a SOURCE (it picks the sound input)";
    // The two lists differ in length and so in type; the spans give the conditional one common
    // type. With --live the first list is refused, without it the second.
    for (const std::string_view refused : c.live ? std::span<const std::string_view>(kNotLive)
                                               : std::span<const std::string_view>(kOnlyLive)) {
      if (name != refused) continue;
      // The files of a one-pass run share the cores too.
      if (!c.live && !capture && name == "jobs") continue;
      // Never null: the names in c.given were copied from the rows of the same table.
      const OptionRow* o = FindLong(name);
      // For example, --hop 512 with a file but no --live gives "option --hop needs --live", and
      // --live with --offset gives "option -o has no meaning with --live".
      return c.live ? "option " + Shown(*o) + " has no meaning with --live"
                    : "option " + Shown(*o) + " needs --live";
    }
  }
  return {};
}

}  // namespace

std::span<const OptionRow> CommandLineOptions() { return kOptions; }

// Tells whether a text is an integer and nothing else. The readers above call it before they trust
// the value of ParseIntegerAnswer.
bool IsIntegerText(const std::string& text) {
  // The dialog skips blanks around the integer and ignores what follows it; an option's value
  // is the integer alone.
  if (text.empty() || text.find(' ') != std::string::npos) return false;
  // The verdict is left to the dialog's own parser, so options and typed answers agree on what a
  // number looks like.
  return ParseIntegerAnswer(text).kind == IntegerAnswer::kOk;
}

std::string UsageText() { return std::string(kUsageLines); }

// Builds the help from the three texts and the option table, so a row added to kOptions appears
// here by itself.
std::string HelpText() {
  std::string text = std::string(kUsageLines) + "\n" + std::string(kAbout) + "\nOptions:\n";
  for (const OptionRow& o : kOptions) {
    // Both forms are six characters wide, "  -n, " or six blanks, so the long names start in the
    // same column.
    std::string names = o.letter ? "  -" + std::string(1, o.letter) + ", " : std::string(6, ' ');
    names += "--" + std::string(o.name);
    if (!o.value.empty()) names += " " + std::string(o.value);
    // Pads to the help column but leaves at least one blank. "  -n, --samples N" is 17 long and
    // grows to 20; "      --spectrogram FILE" is 24 long and becomes 25, so its first help line
    // starts further right than its second.
    names.resize(std::max(names.size() + 1, kHelpColumn), ' ');
    text += names;
    // After each newline within a help text the next line is indented to the help column.
    for (const char c : o.help) {
      text += c;
      if (c == '\n') text += std::string(kHelpColumn, ' ');
    }
    text += '\n';
  }
  return text + "\n" + std::string(kNotes);
}

// Works in two stages. The loop reads the arguments in order, options and files mixed, and stops
// at the first mistake. The checks after it judge the combination, which is known only once
// everything is read. Their order counts: the limit to one file comes before the code that reads
// files[0], and live and picture runs return before the checks of one pass.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  std::vector<std::string> files;
  bool given_settings = false;  // a setting makes sense only with a file
  bool options_end = false;
  // Applies one option with its value, taking the value from the next argument when it needs
  // one and none came joined to it.
  size_t i = 0;
  // Holds i by reference: taking the next argument as a value moves the loop below past it, so
  // that it is not read again as an option or a file.
  auto apply = [&](const OptionRow& o, std::string_view typed,
                   std::optional<std::string> value) -> std::string {
    // A value that is present but empty counts as given, so "--raw=" is refused just as "--raw=1"
    // is.
    if (o.value.empty() && value) return "option " + std::string(typed) + " takes no value";
    if (!o.value.empty() && !value) {
      if (i + 1 >= args.size()) return "option " + Shown(o) + " needs a value";
      // The next argument is taken whatever it looks like, so a value may begin with a minus sign:
      // "-b -5:100" hands "-5:100" to Band, and "--png --raw" names a file "--raw".
      value = args[++i];
    }
    given_settings = given_settings || o.setting;
    // Remembers the option by its long name even if it was typed by its letter; PictureProblem and
    // LiveProblem compare these names.
    c.given.push_back(o.name);
    return o.apply(c, value.value_or(""));
  };
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short for an option and goes to the files as standard input. An empty
    // argument lands there too and is refused after the loop. After "--" even "-x" is a file.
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
      // The count is npos when there is no "=", which takes the rest. For "--name=VALUE" the "="
      // is at 6, so 4 characters from position 2 give "name". Only the first "=" splits, so a
      // value may contain others.
      const std::string name = arg.substr(2, eq == std::string::npos ? eq : eq - 2);
      const OptionRow* o = FindLong(name);
      if (!o) return Malformed("unknown option " + arg);
      // "--png=" passes an empty text rather than no value, so the next argument is not taken in
      // its place; the option's reader then decides about the empty text.
      problem = apply(*o, "--" + name, eq == std::string::npos ? std::nullopt
                                                  : std::optional<std::string>(arg.substr(eq + 1)));
    } else {
      // -x, -xVALUE, and bundles of flags ending in at most one option with a value: -sb LO:HI
      for (size_t k = 1; k < arg.size() && problem.empty(); ++k) {
        // In "-sb 0:2000" the s is applied as a flag, then b, the last letter, takes the next
        // argument.
        const OptionRow* o = FindShort(arg[k]);
        if (!o) return Malformed("unknown option -" + std::string(1, arg[k]));
        // An option with a value takes all that is left of the argument, so "-n4096" gives "4096".
        // The break keeps those characters from being read as more letters.
        if (!o->value.empty() && k + 1 < arg.size()) {
          problem = apply(*o, Shown(*o), arg.substr(k + 1));
          break;
        }
        problem = apply(*o, Shown(*o), std::nullopt);
      }
    }
    if (!problem.empty()) return Malformed(problem);
    // Help and version win over whatever follows them but not over an earlier mistake: "--help
    // --bogus" shows the help, "--bogus --help" is malformed. A bundle is read to its end first,
    // so "-hV" shows the version. The result carries the action alone.
    if (c.action == CommandLine::kHelp || c.action == CommandLine::kVersion) {
      CommandLine only;
      only.action = c.action;
      return only;
    }
  }
  // Must come before the checks below, which look at files[0] only.
  if ((c.live || !c.spectrogram.empty()) && files.size() > 1)
    return Malformed("more than one file given: " + files[1]);
  for (const std::string& file : files)
    if (file.empty()) return Malformed("the file name is empty (- reads standard input)");
  // Runs before LiveProblem, whose picture branch relies on the options in kNotPicture being
  // refused already.
  if (const std::string problem = PictureProblem(c, files); !problem.empty())
    return Malformed(problem);
  if (const std::string problem = LiveProblem(c, files.empty()); !problem.empty())
    return Malformed(problem);
  // The waterfall needs a stream's windows; a file's picture is --spectrogram's.
  if (c.views.view == View::kSpectrogram && !c.live)
    return Malformed("the view spectrogram is live only (--live); --spectrogram PNG FILE "
                     "draws a file's");
  // The picture shares kLive, and the caller tells it by c.spectrogram. c.files is left unfilled
  // here; a named source is in c.file alone.
  if (c.live || !c.spectrogram.empty()) {
    c.action = CommandLine::kLive;
    if (!files.empty()) c.file = files[0];
    return c;
  }
  // Without a file the dialog runs. The rows marked as settings, such as -n, -b and --summary, are
  // refused there, while --png or --notes may go with it.
  if (files.empty()) {
    if (given_settings) return Malformed("no file given");
    if (c.rate_native)
      return Malformed("the dialog takes --rate HZ, not native: it prints the range before the "
                       "file is named");
    c.action = CommandLine::kDialog;
    return c;
  }
  // The file name is an answer of the dialog's line input, which holds kLineMaxChars
  // characters; a longer one would be cut and name another file.
  for (const std::string& file : files) {
    // Every file is checked before the run, so a name too long is told before the first pass and
    // not in the middle. Live and picture runs have returned above and do not have this limit.
    if (LineCharCount(file) > kLineMaxChars)
      return Malformed("the file name is longer than " + std::to_string(kLineMaxChars) +
                       " characters");
  }
  if (const std::string problem = SharedResultName(c, files); !problem.empty())
    return Malformed(problem);
  c.action = CommandLine::kOnePass;
  // Copied before the move below, which leaves files without its names.
  c.file = files[0];
  c.files = std::move(files);
  return c;
}

// The answers go by position: samples, skips, offset, squared or normal, the band's two ends, then
// the file. The order must stay that of the dialog's questions, or an answer would go to the wrong
// one.
std::vector<std::optional<std::string>> DialogAnswers(const CommandLine& command,
                                                      FileNameAnswer file) {
  std::vector<std::optional<std::string>> answers = {command.samples,
                                                     command.skips,
                                                     command.offset,
                                                     std::string(command.squared ? "S" : "N"),
                                                     command.band_low,
                                                     command.band_high};
  // The file's answer is added only for kGiven; otherwise the list ends after the band. "-"
  // becomes an empty answer, which stands for standard input. It is taken from command.file, so a
  // run over several files must set that field for each.
  if (file == FileNameAnswer::kGiven)
    answers.emplace_back(command.file == "-" ? std::string() : command.file);
  return answers;
}
