// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

// Asks for the settings of a pass and derives the stages, the record span, the printed range
// and the band's bins.
void AskParameters();

// One answer line at a numeric prompt. kBlank means the line holds only blanks (the integer
// then comes from the next line); kInvalid is error 106.
struct IntegerAnswer {
  enum Kind { kOk, kBlank, kInvalid } kind;
  int32_t value;
};
IntegerAnswer ParseIntegerAnswer(std::string_view line);

// Reads an integer into a 16-bit field, as the numeric prompts do.
int16_t ReadInteger();
// Reads a character answer: the line's first character, or 13 for an empty line, after
// which one more line is read and discarded.
char ReadCharacter();
