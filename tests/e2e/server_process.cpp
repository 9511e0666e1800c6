/*
 * Helpers for the end-to-end tests: a temporary directory to serve as APPDATA, message framing,
 * and reading the log back in a form that tests can compare.
 */
#include "tests/e2e/server_process.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace morvella::e2e {

TempDir::TempDir() {
  std::random_device random;
  // create_directory returns false for a name that exists, and another number is tried.
  for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
    const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("morvella-e2e-" + std::to_string(random()));
    if (std::filesystem::create_directory(p)) path_ = p.string();
  }
  if (path_.empty()) throw std::runtime_error("no fresh directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Removal needs owner access, which a test may have taken away; errors go to `ec` because a
  // destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A file that is missing or cannot be opened reads as empty.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> logMessages(const std::string& logText) {
  static const std::regex layout(
      R"(^(\[[A-Z]+\] )\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^/:]+:\d+: )");
  std::vector<std::string> lines;
  std::istringstream in(logText);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, layout)) {
      lines.push_back(m[1].str() + m.suffix().str());
    } else {
      // Kept rather than dropped, so that a malformed line still counts and shows up in
      // comparisons.
      lines.push_back("unexpected layout: " + line);
    }
  }
  return lines;
}

}  // namespace morvella::e2e
