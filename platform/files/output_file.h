// SPDX-License-Identifier: MIT
// Result files written whole or not at all.
#pragma once

#include <string>
#include <string_view>

// Writes bytes to a temporary file in name's folder, flushes it to the disk and renames it to
// name: name never holds a part of the contents, and a failure leaves no temporary behind. A
// link to a file replaces the file and keeps the link; an existing name that is no regular
// file (a pipe, a terminal, /dev/null) is written as it stands; a folder, or a name ending in
// "/", is refused (EISDIR) before anything is created. Returns 0, or the errno of the
// failure.
int WriteFileWhole(const std::string& name, std::string_view bytes);
