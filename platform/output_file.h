// SPDX-License-Identifier: MIT
// Result files written whole or not at all.
#pragma once

#include <string>
#include <string_view>

// Writes bytes to a temporary file in name's folder, flushes it to the disk and renames it to
// name: name never holds a part of the contents, and a failure leaves no temporary behind.
// Returns 0, or the errno of the failure.
int WriteFileWhole(const std::string& name, std::string_view bytes);
