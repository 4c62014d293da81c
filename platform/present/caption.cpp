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

// A caption as its marks and gaps divide it: its text made safe (the marks left out), the
// fields in it and where its keys begin. One, kept from call to call: once grown, a frame's
// caption allocates nothing.
struct Field {
  size_t at, size;  // in the text
  bool name;        // the one that is shortened
};
struct CaptionLayout {
  std::string text;
  std::vector<Field> fields;
  size_t keys_at = 0;  // the keys with the gap before them; the text's end without keys
};
CaptionLayout layout;

void AddFields(size_t at, size_t end) {
  const std::string_view text = layout.text;
  while (at < end) {
    const size_t gap = std::min(text.find(kFieldGap, at), end);
    if (gap > at) layout.fields.push_back({at, gap - at, false});
    at = gap + kFieldGap.size();
  }
}

void Lay(std::string_view caption) {
  CaptionLayout& l = layout;
  l.text.clear();
  l.fields.clear();
  l.keys_at = std::string_view::npos;
  bool in_name = false;
  constexpr char kMarks[] = {kCaptionName, kCaptionKeys, '\0'};
  for (size_t from = 0; from <= caption.size();) {
    const size_t end = std::min(caption.find_first_of(kMarks, from), caption.size());
    const size_t at = l.text.size();
    AppendSafeText(l.text, caption.substr(from, end - from));
    if (l.keys_at == std::string_view::npos) {
      if (in_name && l.text.size() > at)
        l.fields.push_back({at, l.text.size() - at, true});
      else if (!in_name)
        AddFields(at, l.text.size());
    }
    if (end < caption.size()) {
      if (caption[end] == kCaptionKeys) l.keys_at = l.text.size();
      else in_name = !in_name;
    }
    from = end + 1;
  }
  if (l.keys_at == std::string_view::npos) l.keys_at = l.text.size();
}

std::string_view FieldText(const Field& f) {
  return std::string_view(layout.text).substr(f.at, f.size);
}

// Appends the first count fields, parted by their gaps, the name shortened by over characters.
void AppendFields(std::string& out, size_t count, int over) {
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += kFieldGap;
    const Field& f = layout.fields[i];
    if (f.name && over > 0) {
      out += kEllipsis;
      out += LastChars(FieldText(f), Chars(FieldText(f)) - 1 - over);
    } else {
      out += FieldText(f);
    }
  }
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
  Lay(caption);
  const std::string_view text = layout.text;
  const std::vector<Field>& fields = layout.fields;
  if (Chars(text) <= cols) {
    out += text;
    return;
  }
  const std::string_view keys = text.substr(layout.keys_at);
  const int keys_chars = Chars(keys);
  // The most fields that fit beside the keys, the name as short as need be.
  int width = keys_chars;
  int name_spare = 0;  // what the name can give up, once it is among them
  for (size_t k = 0; k < fields.size(); ++k) {
    width += (k > 0 ? static_cast<int>(kFieldGap.size()) : 0) + Chars(FieldText(fields[k]));
    if (fields[k].name) name_spare = std::max(0, Chars(FieldText(fields[k])) - 1);
  }
  for (size_t k = fields.size(); k >= 1; --k) {
    const int over = width - cols;
    if (over <= name_spare) {
      AppendFields(out, k, over);
      out += keys;
      return;
    }
    const Field& last = fields[k - 1];
    width -= Chars(FieldText(last)) + (k > 1 ? static_cast<int>(kFieldGap.size()) : 0);
    if (last.name) name_spare = 0;
  }
  // The first field alone is too wide: its start, or the end of a name.
  const int room = cols - keys_chars;
  if (room > 0 && !fields.empty()) {
    const std::string_view first = FieldText(fields.front());
    if (fields.front().name) {
      out += kEllipsis;
      out += LastChars(first, room - 1);
    } else {
      AppendSafeText(out, first, room - 1);
      out += kEllipsis;
    }
    out += keys;
    return;
  }
  // The keys alone are wider than the row: their start.
  const size_t start = std::min(keys.find_first_not_of(' '), keys.size());
  AppendSafeText(out, keys.substr(start), cols);
}

void AppendCaptionRow(std::string& out, std::string_view caption, int row, int cols) {
  if (row <= 0 || cols <= 0 || caption.empty()) return;
  out += "\x1b[";
  AppendNumber(out, row);
  out += ";1H";
  AppendFittedCaption(out, caption, cols);
}
