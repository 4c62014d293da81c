// SPDX-License-Identifier: MIT
// Numbers as the summary, the CSV and the rows print them. A value that prints as zero is
// "0..." whatever its sign: a negative zero, or a small negative value rounded away, never
// shows a minus.
#pragma once

#include <string>

// value with decimals digits after the point ("%.*Lf").
std::string FixedText(long double value, int decimals);
// value with digits significant digits ("%.*Lg").
std::string SignificantText(long double value, int digits);
