// SPDX-License-Identifier: MIT
#include "platform/os/module.h"

// Builds the candidates by string work alone and leaves it to the caller to try them in order. For
// /opt/bin/app and installed_dir ../lib the folders are /opt/bin/ and /opt/bin/../lib/.
std::vector<std::string> ModulePaths(std::string_view exe_path, std::string_view installed_dir,
                                     std::string_view file_name) {
  const size_t slash = exe_path.rfind('/');
  if (exe_path.empty() || exe_path.front() != '/' || slash == std::string_view::npos) return {};
  const std::string folder(exe_path.substr(0, slash + 1));  // with its trailing slash
  std::vector<std::string> paths{folder + std::string(file_name)};
  if (!installed_dir.empty()) {
    std::string dir = installed_dir.front() == '/' ? std::string(installed_dir)
                                                   : folder + std::string(installed_dir);
    if (dir.back() != '/') dir += '/';
    // Compared as text, so only an identical spelling counts as a duplicate.
    if (dir != folder) paths.push_back(dir + std::string(file_name));
  }
  return paths;
}
