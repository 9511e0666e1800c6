// Where template names lead, and what the server reads to find out: never anything outside the
// workspace's root, never a file that is not a regular one or is too large.
#include "server/analysis/workspace.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "server/analysis/navigation.h"
#include "server/analysis/uri.h"
#include "tests/server/analysis/template_tree.h"

namespace morvella::analysis {
namespace {

TEST(URIs, PathsArePercentDecodedAndDrivesKept) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"file:///site/pages/home.mvl", "/site/pages/home.mvl"},
      {"FILE:///site/a%20b/%C3%A9.mvl", "/site/a b/\xc3\xa9.mvl"},
      {"file://localhost/site/x.mvl", "/site/x.mvl"},
      {"file:///site/%zz", "/site/%zz"},
      {"file://server/share/x.mvl", std::nullopt},
      {"untitled:Untitled-1", std::nullopt},
      {"file:///site/x.mvl?query", std::nullopt},
      {"file:///site/%00.mvl", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PathOfURI(c.uri), c.path) << c.uri;
  // A drive letter, however the editor writes its colon, is a drive where there are drives.
  const std::optional<std::string> drive = PathOfURI("file:///c%3A/site/x.mvl");
  ASSERT_TRUE(drive);
  EXPECT_TRUE(*drive == "c:/site/x.mvl" || *drive == "/c:/site/x.mvl") << *drive;
  EXPECT_EQ(URIOfPath("/site/a b/\xc3\xa9#.mvl"), "file:///site/a%20b/%C3%A9%23.mvl");
  EXPECT_EQ(URIOfPath("C:/site/x.mvl"), "file:///C:/site/x.mvl");
  EXPECT_EQ(PathOfURI(URIOfPath("/s/%41 ?.mvl")), "/s/%41 ?.mvl");
}

TEST(Names, OnlyPlainRelativePathsAreNames) {
  for (const char* name : {"layouts/main", "post-card", "a.b/c_d", "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_TRUE(ValidName(name)) << name;
  }
  for (const char* name :
       {"", "../../etc/passwd", "layouts/../main", "/etc/passwd", "./main", "layouts//main",
        "layouts/", "C:\\Windows\\win", "C:/Windows/win", "a\\b", "a\tb"}) {
    EXPECT_FALSE(ValidName(name)) << name;
  }
}

class Templates : public testing::Test {
 protected:
  TemplateTree tree;
  State state;
  Workspace ws{state};

  void SetUp() override {
    tree.Write("layouts/main.mvl", "@use(\"layouts/base\")\n@reserve(\"title\")\n");
    tree.Write("layouts/base.mvl", "@reserve(\"head\")\n@reserve(\"title\")\n");
    tree.Write("site/layouts/main.mvl", "@reserve(\"near\")\n");
    tree.Write("site/pages/home.mvl", "");
    ws.SetRoot(tree.Root());
  }
  std::optional<std::string> resolved(const std::string& from, const std::string& name) {
    std::optional<Template> t = ws.Resolve(tree.URI(from), name);
    if (!t) return std::nullopt;
    return t->Relative;
  }
};

TEST_F(Templates, TheNearestFolderUpToTheRootHasTheTemplate) {
  EXPECT_EQ(resolved("site/pages/home.mvl", "layouts/main"), "site/layouts/main.mvl");
  EXPECT_EQ(resolved("site/pages/home.mvl", "layouts/base"), "layouts/base.mvl");
  EXPECT_EQ(resolved("page.mvl", "layouts/main"), "layouts/main.mvl");
  EXPECT_EQ(resolved("page.mvl", "layouts/mian"), std::nullopt);
  // A template outside the root names nothing.
  EXPECT_FALSE(ws.Resolve(
      URIOfPath(std::filesystem::path(tree.Root()).parent_path().generic_string() + "/x.mvl"),
      "layouts/main"));
}

TEST_F(Templates, AnOpenTemplateIsReadFromTheEditor) {
  const std::string uri = tree.URI("layouts/base.mvl");
  state.OpenDocument(uri, std::string("@reserve(\"edited\")\n"));
  ws.Opened(uri);
  std::optional<Template> t = ws.Resolve(tree.URI("page.mvl"), "layouts/base");
  ASSERT_TRUE(t && t->Text);
  EXPECT_EQ(*t->Text, "@reserve(\"edited\")\n");
  EXPECT_EQ(t->URI, uri);
  // Open, even before it is saved.
  const std::string unsaved = tree.URI("layouts/new.mvl");
  state.OpenDocument(unsaved, std::string("x"));
  ws.Opened(unsaved);
  EXPECT_TRUE(ws.Resolve(tree.URI("page.mvl"), "layouts/new"));
}

TEST_F(Templates, AFileIsKeptWhileItsStampHolds) {
  auto text = [&] { return std::string(*ws.Resolve(tree.URI("page.mvl"), "layouts/base")->Text); };
  // A time in whole seconds, which every system's file times can hold.
  const auto written = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::last_write_time(tree.Path("layouts/base.mvl")));
  std::filesystem::last_write_time(tree.Path("layouts/base.mvl"), written);
  EXPECT_EQ(text(), "@reserve(\"head\")\n@reserve(\"title\")\n");
  // The same size and time: what was read stands.
  tree.Write("layouts/base.mvl", "@reserve(\"HEAD\")\n@reserve(\"title\")\n");
  std::filesystem::last_write_time(tree.Path("layouts/base.mvl"), written);
  EXPECT_EQ(text(), "@reserve(\"head\")\n@reserve(\"title\")\n");
  tree.Write("layouts/base.mvl", "@reserve(\"other\")\n");
  EXPECT_EQ(text(), "@reserve(\"other\")\n");
}

TEST_F(Templates, NamesAreOfferedFolderByFolderNearestFirst) {
  tree.Write("components/post-card.mvl", "");
  tree.Write("components/.hidden.mvl", "");
  tree.Write("components/notes.txt", "");
  tree.Write("components/cards/big.mvl", "");
  auto names = [&](const std::string& from, std::string_view folder) {
    std::vector<std::string> out;
    for (const NameEntry& e : ws.NamesIn(tree.URI(from), folder)) {
      out.push_back(e.Name + (e.Folder ? "/" : ""));
    }
    return out;
  };
  EXPECT_EQ(names("page.mvl", "components/"), (std::vector<std::string>{"cards/", "post-card"}));
  EXPECT_EQ(names("site/pages/home.mvl", "layouts/"), (std::vector<std::string>{"base", "main"}));
  EXPECT_EQ(names("page.mvl", ""), (std::vector<std::string>{"components/", "layouts/", "site/"}));
  EXPECT_TRUE(names("page.mvl", "../").empty());
  EXPECT_TRUE(names("page.mvl", "/etc/").empty());
  // A template that comes is offered at once.
  tree.Write("components/z.mvl", "");
  EXPECT_EQ(names("page.mvl", "components/").back(), "z");
}

TEST_F(Templates, LayoutsChainAndALoopEnds) {
  const std::string page = "@use(\"layouts/main\")\n@insert(\"head\")\n@insert(\"titel\")\n";
  const LayoutChain chain = Layouts(ws, tree.URI("page.mvl"), page);
  ASSERT_EQ(chain.Layouts.size(), 2u);
  EXPECT_TRUE(chain.Whole);
  EXPECT_EQ(chain.Find("head")->Layout->Relative, "layouts/base.mvl");
  // "title" is reserved by both: the nearest layout's is the one.
  EXPECT_EQ(chain.Find("title")->Layout->Relative, "layouts/main.mvl");
  tree.Write("layouts/base.mvl", "@use(\"layouts/main\")\n@reserve(\"head\")\n");
  EXPECT_EQ(Layouts(ws, tree.URI("page.mvl"), page).Layouts.size(), 2u);

  const std::vector<protocol::Diagnostic> problems = NameProblems(
      ws, tree.URI("page.mvl"), page + "@use(\"layouts/mian\")\n@component(\"lyouts/base\")\n");
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].Message,
            R"(The layout "layouts/main.mvl" reserves no "titel": did you mean "title"?)");
  EXPECT_EQ(problems[1].Message,
            R"(No template "layouts/mian" is found: did you mean "layouts/main"?)");
  EXPECT_EQ(problems[1].Range.Start.Line, 3u);
  EXPECT_EQ(problems[1].Range.Start.Character, 6u);
  EXPECT_EQ(problems[1].Range.End.Character, 18u);
  EXPECT_EQ(problems[2].Message,
            R"(No template "lyouts/base" is found: did you mean "layouts/base"?)");
}

TEST_F(Templates, WithoutARootTheSearchStopsAtTheRepository) {
  tree.Write("repo/.git/HEAD", "");
  tree.Write("repo/site/page.mvl", "");
  tree.Write("repo/layouts/main.mvl", "");
  ws.SetRoot("");
  EXPECT_EQ(resolved("repo/site/page.mvl", "layouts/main"), "layouts/main.mvl");
  // Above the repository, nothing is looked for: the tree's own layouts are not found.
  EXPECT_EQ(resolved("repo/site/page.mvl", "layouts/base"), std::nullopt);
  // With no repository and no home above it, only the template's own folder. (Where the
  // temporary folder lies inside the home, as on Windows, the search stops at the home.)
  const std::string home = platform::HomeFolder();
  if (home.empty() || !tree.Root().starts_with(home + "/")) {
    EXPECT_EQ(resolved("site/pages/home.mvl", "layouts/main"), std::nullopt);
  }
}

// What tries to leave the root or to make the server read what it must not leads nowhere, and
// comes back at once.
TEST_F(Templates, NothingOutsideTheRootIsRead) {
#ifdef _WIN32
  GTEST_SKIP() << "links and FIFOs are POSIX tests";
#endif
  TemplateTree outside;
  outside.Write("secret.mvl", "@reserve(\"secret\")\n");
  outside.Write("dir/secret.mvl", "@reserve(\"secret\")\n");
  std::filesystem::create_directories(tree.Path("pages"));
  std::filesystem::create_symlink(outside.Path("secret.mvl"), tree.Path("leak.mvl"));
  std::filesystem::create_directory_symlink(outside.Path("dir"), tree.Path("out"));
  // A link inside the root to a template inside it is followed.
  std::filesystem::create_symlink(tree.Path("layouts/base.mvl"), tree.Path("inner.mvl"));
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(tree.Path("pipe.mvl").c_str(), 0600), 0);
#endif
  tree.Write("big.mvl", std::string((size_t{17} << 20), 'a'));

  const std::string page = tree.URI("pages/page.mvl");
  for (const char* name :
       {"../../etc/passwd", "/etc/passwd", "C:\\Windows\\win", "leak", "out/secret", "pipe"}) {
    EXPECT_FALSE(ws.Resolve(page, name)) << name;
  }
  EXPECT_TRUE(ws.NamesIn(page, "out/").empty());
  EXPECT_TRUE(ws.Resolve(page, "inner"));
  // Too large to read: found, never read.
  std::optional<Template> big = ws.Resolve(page, "big");
  ASSERT_TRUE(big);
  EXPECT_FALSE(big->Text);
  const std::vector<protocol::Diagnostic> problems =
      NameProblems(ws, page, "@use(\"pipe\")\n@use(\"out/secret\")\n@use(\"../x\")\n");
  ASSERT_EQ(problems.size(), 3u);
  for (const protocol::Diagnostic& p : problems) {
    EXPECT_EQ(p.Message.find("secret\"?"), std::string::npos) << p.Message;
  }
}

}  // namespace
}  // namespace morvella::analysis
