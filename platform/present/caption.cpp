// SPDX-License-Identifier: MIT
#include "platform/present/caption.h"

#include <algorithm>
#include <vector>

#include "core/safe_text.h"
#include "platform/present/decimal.h"

namespace {

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";  // U+2026, one cell
constexpr std::string_view kFieldGap = "  ";

// Characters of safe text: valid UTF-8, so every byte but a continuation byte starts one.
int Chars(std::string_view safe) {
  return static_cast<int>(std::count_if(safe.begin(), safe.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// The last n characters of safe text.
std::string_view LastChars(std::string_view safe, int n) {
  size_t at = safe.size();
  for (int left = n; left > 0 && at > 0;) {
    --at;
    if ((static_cast<unsigned char>(safe[at]) & 0xc0) != 0x80) --left;
  }
  return safe.substr(at);
}

struct Field {
  std::string text;  // made safe
  bool name;         // the one that is shortened
};

// A caption as its marks and gaps divide it, every part made safe: the whole of it (marks
// left out), its fields and its keys.
struct CaptionParts {
  std::string whole;
  std::vector<Field> fields;
  std::string keys;  // with the gap before them
};

void AddFields(std::string_view safe, std::vector<Field>& fields) {
  while (!safe.empty()) {
    const size_t gap = safe.find(kFieldGap);
    if (gap != 0) fields.push_back({std::string(safe.substr(0, gap)), false});
    if (gap == std::string_view::npos) return;
    safe.remove_prefix(gap + kFieldGap.size());
  }
}

CaptionParts Split(std::string_view caption) {
  CaptionParts parts;
  bool in_name = false;
  bool in_keys = false;
  constexpr char kMarks[] = {kCaptionName, kCaptionKeys, '\0'};
  for (size_t from = 0; from <= caption.size();) {
    const size_t end = std::min(caption.find_first_of(kMarks, from), caption.size());
    std::string safe;
    AppendSafeText(safe, caption.substr(from, end - from));
    parts.whole += safe;
    if (in_keys)
      parts.keys += safe;
    else if (in_name && !safe.empty())
      parts.fields.push_back({safe, true});
    else
      AddFields(safe, parts.fields);
    if (end < caption.size()) {
      if (caption[end] == kCaptionKeys) in_keys = true;
      else in_name = !in_name;
    }
    from = end + 1;
  }
  return parts;
}

// The first count fields, parted by their gaps, the name shortened by over characters.
std::string Joined(const std::vector<Field>& fields, size_t count, int over) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += kFieldGap;
    const Field& f = fields[i];
    if (f.name && over > 0) {
      text += kEllipsis;
      text += LastChars(f.text, Chars(f.text) - 1 - over);
    } else {
      text += f.text;
    }
  }
  return text;
}

}  // namespace

std::string CaptionText(std::string_view caption) {
  std::string text;
  for (const char c : caption)
    if (c != kCaptionName && c != kCaptionKeys) text += c;
  return text;
}

void AppendFittedCaption(std::string& out, std::string_view caption, int cols) {
  if (cols <= 0) return;
  const CaptionParts p = Split(caption);
  if (Chars(p.whole) <= cols) {
    out += p.whole;
    return;
  }
  const int keys = Chars(p.keys);
  // The most fields that fit beside the keys, the name as short as need be.
  int width = keys;
  int name_spare = 0;  // what the name can give up
  std::vector<int> widths;  // widths[k]: the first k + 1 fields and the keys
  for (const Field& f : p.fields) {
    width += (widths.empty() ? 0 : static_cast<int>(kFieldGap.size())) + Chars(f.text);
    if (f.name) name_spare = std::max(0, Chars(f.text) - 1);
    widths.push_back(width);
  }
  for (size_t k = widths.size(); k >= 1; --k) {
    const bool with_name =
        std::any_of(p.fields.begin(), p.fields.begin() + static_cast<long>(k),
                    [](const Field& f) { return f.name; });
    const int over = widths[k - 1] - cols;
    if (over <= (with_name ? name_spare : 0)) {
      out += Joined(p.fields, k, over);
      out += p.keys;
      return;
    }
  }
  // The first field alone is too wide: its start, or the end of a name.
  const int room = cols - keys;
  if (room > 0 && !p.fields.empty()) {
    const Field& f = p.fields.front();
    if (f.name) {
      out += kEllipsis;
      out += LastChars(f.text, room - 1);
    } else {
      std::string cut;
      AppendSafeText(cut, f.text, room - 1);
      out += cut;
      out += kEllipsis;
    }
    out += p.keys;
    return;
  }
  // The keys alone are wider than the row: their start.
  const size_t start = std::min(p.keys.find_first_not_of(' '), p.keys.size());
  AppendSafeText(out, std::string_view(p.keys).substr(start), cols);
}

void AppendCaptionRow(std::string& out, std::string_view caption, int row, int cols) {
  if (row <= 0 || cols <= 0 || caption.empty()) return;
  out += "\x1b[";
  AppendNumber(out, row);
  out += ";1H";
  AppendFittedCaption(out, caption, cols);
}
