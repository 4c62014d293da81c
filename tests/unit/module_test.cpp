// SPDX-License-Identifier: MIT
#include "platform/present/module.h"

#include <gtest/gtest.h>

namespace {

TEST(ModulePaths, BesideTheExecutableThenTheInstalledFolder) {
  struct Case {
    const char* exe;
    const char* installed;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"/home/u/specan/build/specan", "../lib/specan",
       {"/home/u/specan/build/specan-window.so",
        "/home/u/specan/build/../lib/specan/specan-window.so"}},
      {"/usr/bin/specan", "../lib/x86_64-linux-gnu/specan/",
       {"/usr/bin/specan-window.so", "/usr/bin/../lib/x86_64-linux-gnu/specan/specan-window.so"}},
      // an absolute folder stands as it is
      {"/opt/s/bin/specan", "/opt/s/lib/specan",
       {"/opt/s/bin/specan-window.so", "/opt/s/lib/specan/specan-window.so"}},
      // the same folder twice is tried once
      {"/opt/s/specan", "/opt/s", {"/opt/s/specan-window.so"}},
      {"/specan", "", {"/specan-window.so"}},
      // never relative to the current folder: no path at all
      {"specan", "../lib/specan", {}},
      {"build/specan", "../lib/specan", {}},
      {"", "../lib/specan", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModulePaths(c.exe, c.installed, "specan-window.so"), c.expected)
        << c.exe << " + " << c.installed;
  }
}

}  // namespace
