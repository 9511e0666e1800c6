#pragma once

// A workspace of templates in a fresh temporary folder, removed with the fixture.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "server/analysis/uri.h"

namespace morvella::analysis {

class TemplateTree {
 public:
  TemplateTree() {
    std::random_device random;
    root = std::filesystem::temp_directory_path() /
           ("morvella-tree-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(root);
    // Links resolved, so that paths compare with what the server finds.
    root = std::filesystem::canonical(root);
  }
  ~TemplateTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  TemplateTree(const TemplateTree&) = delete;
  TemplateTree& operator=(const TemplateTree&) = delete;

  std::filesystem::path Path(const std::string& relative) const { return root / relative; }
  std::string Root() const { return root.generic_string(); }
  std::string URI(const std::string& relative) const {
    return URIOfPath(Path(relative).generic_string());
  }
  void Write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories(Path(relative).parent_path());
    std::ofstream(Path(relative), std::ios::binary) << text;
  }

 private:
  std::filesystem::path root;
};

}  // namespace morvella::analysis
