/*
 * Gives the logger tests a scratch directory and a way to read back what was written.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace morvella::logger {

// A fresh directory, removed with everything in it at the end of the test.
class Dir {
 public:
  Dir() {
    std::random_device random;
    for (int tries = 0; tries < 100 && path.empty(); ++tries) {
      std::filesystem::path p =
          std::filesystem::temp_directory_path() / ("morvella-logger-" + std::to_string(random()));
      // False means the name is taken: another is drawn, so the destructor never deletes an
      // existing directory.
      if (std::filesystem::create_directory(p)) path = p.string();
    }
    if (path.empty()) throw std::runtime_error("no fresh directory");
  }
  ~Dir() {
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// A file that cannot be opened reads as "", just like an empty one.
inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace morvella::logger
