// SPDX-License-Identifier: MIT
// Run by the build: writes the bash completion script to the file named by its argument.
#include <cstdio>

#include "run/completion.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: specan_make_completion FILE\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string script = BashCompletionScript();
  const bool written = std::fwrite(script.data(), 1, script.size(), out) == script.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
