// The editor kits, the VS Code grammar and the scripts write directive names by hand. Each such
// list is held here to the library's directive table, so that a renamed or added directive
// cannot leave one behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "library/token/token.h"

namespace {

struct Copy {
  const char* path;  // from the source tree's root
  const char* list;  // each match's first group holds one list; its names are its runs of letters
  bool complete;     // every directive, or some of them (the ones that open a block, say)
  size_t lists;      // how many lists the file holds, so that a reworded file cannot slip by
};

const Copy copies[] = {
    {"editors/emacs/morvella.el", R"re(regexp-opt '\(([^)]*)\))re", true, 1},
    {"editors/emacs/morvella.el", R"re(morvella--block-(?:openers|closers) '\(([^)]*)\))re", false,
     2},
    {"editors/neovim/lua/morvella/init.lua", R"re(local NAMES = \{([^}]*)\})re", true, 1},
    {"editors/neovim/lua/morvella/init.lua",
     R"re(local (?:WITHOUT_LIST|BODY|CLOSERS) = (?:set\()?\{([^}]*)\})re", false, 3},
    {"editors/neovim/syntax/morvella.vim", R"re(morvellaEscape .*@\\%\(([^)]*)\\\))re", true, 1},
    {"editors/neovim/syntax/morvella.vim", R"re(morvellaDirective .*@\\%\(([^)]*)\\\))re", false,
     2},
    {"editors/vscode/syntaxes/morvella.tmLanguage.json",
     R"re("match": "[^"]*@\)?\((?:\?:)?([A-Za-z|]+)\)")re", true, 2},
    {"editors/vscode/syntaxes/morvella.tmLanguage.json", R"re(\(@\)\(([A-Za-z|]+)\))re", false, 3},
    {"editors/vscode/src/structure.ts", R"re(const WITHOUT_ARGUMENTS = new Set\(\[([^\]]*)\]\))re",
     false, 1},
    {"editors/vscode/language-configuration.json", R"re(@\(\?:(?:\(\?:)?([a-z|]+)\))re", false, 3},
    {"scripts/package-check.sh", R"re(directives = \[([^\]]*)\])re", true, 1},
    {"tests/clients/node/client.test.js", R"re(const DIRECTIVES = \[([^\]]*)\])re", true, 1},
    {"tests/clients/vscode/e2e.mjs", R"re(const DIRECTIVES = \[([^\]]*)\])re", true, 1},
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> namesIn(const std::string& list) {
  static const std::regex name("[A-Za-z]+");
  std::vector<std::string> names;
  for (std::sregex_iterator it(list.begin(), list.end(), name), end; it != end; ++it) {
    names.push_back(it->str());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DirectiveLists, EveryHandWrittenListFollowsTheTable) {
  std::vector<std::string> table;
  for (const morvella::token::Directive& d : morvella::token::Directives()) {
    table.emplace_back(d.Text.substr(1));
  }
  std::sort(table.begin(), table.end());
  const std::set<std::string> known(table.begin(), table.end());

  for (const Copy& copy : copies) {
    SCOPED_TRACE(copy.path);
    const std::string text = readFile(std::string(MORVELLA_SOURCE_DIR "/") + copy.path);
    ASSERT_FALSE(text.empty()) << "cannot read it";
    const std::regex list(copy.list);
    size_t lists = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), list), end; it != end; ++it, ++lists) {
      const std::vector<std::string> names = namesIn((*it)[1].str());
      SCOPED_TRACE(it->str());
      if (copy.complete) {
        EXPECT_EQ(names, table);
      } else {
        for (const std::string& name : names) EXPECT_TRUE(known.count(name)) << name;
      }
    }
    EXPECT_EQ(lists, copy.lists) << "lists matching " << copy.list;
  }
}

}  // namespace
