// Across templates over the wire: go-to, links, hovers, name completion and name problems on a
// small workspace (a layout, a component, a page), and the designed answers for an editor that
// announces nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "server/internal/json/writer.h"
#include "server/internal/logger/logger.h"
#include "server/rpc/rpc.h"
#include "server/server.h"
#include "tests/server/analysis/template_tree.h"

namespace morvella::server {
namespace {

// The bodies of the frames the server wrote for `bodies`, each read alone.
std::vector<std::string> serve(const std::vector<std::string>& bodies) {
  // The server sees one whole frame per read, and a read of 0 once the queue is empty ends the
  // loop. The last callback answers that no input is waiting, so each message is followed by a
  // pause, and problems are pushed before the next message is read.
  std::deque<std::string> queue(bodies.begin(), bodies.end());
  // The body starts four bytes past the blank line that ends the header, so tests compare JSON
  // without its Content-Length.
  std::vector<std::string> out;
  Serve(
      [&](char* buf, size_t n) -> long {
        if (queue.empty()) return 0;
        std::string frame;
        rpc::AppendHeader(frame, queue.front().size());
        frame += queue.front();
        queue.pop_front();
        // A frame is handed over in a single read, so a message in these tests has to fit the room
        // the server offers.
        EXPECT_LE(frame.size(), n);
        frame.copy(buf, frame.size());
        return static_cast<long>(frame.size());
      },
      [&](std::string_view frame) { out.emplace_back(frame.substr(frame.find("\r\n\r\n") + 4)); },
      [] { return false; });
  return out;
}

// The quotes come with the escaped text, so callers splice the result straight after a key's colon
// and add none of their own.
std::string str(std::string_view s) {
  std::string out;
  json::AppendString(out, s);
  return out;
}

// An empty object is enough to announce a capability. publishDiagnostics is left out, so no pushed
// problems mix with the answers that the tests count.
const std::string announcing = R"({"definition":{},"documentLink":{},"completion":{},"hover":{}})";

class NavigationRequests : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // putenv keeps the string it is given rather than a copy, so the string has to outlive this
    // function. It is set before initLoggers, which places its log under APPDATA.
    static std::string appData;
    appData =
        "APPDATA=" + (std::filesystem::temp_directory_path() / "morvella-navigation").string();
    putenv(appData.data());
    logger::initLoggers();
  }

  void SetUp() override {
    tree.Write("layouts/main.mvl",
               "<html>\n  <title>@reserve(\"title\")</title>\n  @reserve(\"body\")\n</html>\n");
    tree.Write("components/post-card.mvl", "<article>@slot(\"title\")@end</article>\n");
    // Its text doesn't matter: the file is there so that components/ has a subfolder to complete.
    // Nothing is written under pages/, which one completion test relies on.
    tree.Write("components/cards/big.mvl", "");
  }

  // `textDocument` is raw JSON, spliced in unescaped. The root URI is what ties names such as
  // "layouts/main" to files of the tree.
  std::string initialize(const std::string& textDocument) const {
    return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":)" +
           str(analysis::URIOfPath(tree.Root())) + R"(,"capabilities":{"textDocument":)" +
           textDocument + "}}}";
  }
  // A notification: it has no id and gets no answer, so it adds nothing to the count of frames
  // unless problems are pushed.
  std::string open(const std::string& relative, std::string_view text) const {
    return R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":)" +
           str(tree.URI(relative)) + R"(,"text":)" + str(text) + "}}}";
  }
  std::string at(int id, std::string_view method, const std::string& relative, int line,
                 int character) const {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
           std::string(method) + R"(","params":{"textDocument":{"uri":)" + str(tree.URI(relative)) +
           R"(},"position":{"line":)" + std::to_string(line) + R"(,"character":)" +
           std::to_string(character) + "}}}";
  }
  std::string whole(int id, std::string_view method, const std::string& relative) const {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
           std::string(method) + R"(","params":{"textDocument":{"uri":)" + str(tree.URI(relative)) +
           "}}}";
  }
  // Answers are compared as whole strings, so the order of keys and the absence of blanks matter
  // here.
  std::string result(int id, const std::string& json) const {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + json + "}";
  }
  // The range stays on one line and its end is exclusive: 9 to 14 covers the five letters of
  // title.
  std::string location(const std::string& relative, int line, int from, int to) const {
    return R"({"uri":)" + str(tree.URI(relative)) + R"(,"range":{"start":{"line":)" +
           std::to_string(line) + R"(,"character":)" + std::to_string(from) +
           R"(},"end":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(to) +
           "}}}";
  }

  // gtest builds a new fixture for each test, so files written by one test are not carried into
  // another through this member.
  analysis::TemplateTree tree;
  // Line 0: @use, 1: an @insert filled, 2: a component, 3: where names are typed.
  const std::string page =
      "@use(\"layouts/main\")\n"
      "@insert(\"title\", \"Home\")\n"
      "<div>@component(\"components/post-card\", {post: p})</div>\n"
      "@insert(\"\") @component(\"components/c\") @use(\"x\", \"\")\n";
};

TEST_F(NavigationRequests, NamesLeadToTheirTemplates) {
  const std::vector<std::string> got = serve({
      initialize(announcing),
      open("pages/home.mvl", page),
      at(2, "textDocument/definition", "pages/home.mvl", 0, 8),
      at(3, "textDocument/definition", "pages/home.mvl", 2, 20),
      at(4, "textDocument/definition", "pages/home.mvl", 1, 10),
      whole(5, "textDocument/documentLink", "pages/home.mvl"),
      at(6, "textDocument/hover", "pages/home.mvl", 0, 8),
      // The layout opened: its @reserve leads to the page's @insert.
      open("layouts/main.mvl", "<title>@reserve(\"title\")</title>\n"),
      at(7, "textDocument/definition", "layouts/main.mvl", 0, 18),
      // Nothing under the cursor leads anywhere.
      at(8, "textDocument/definition", "pages/home.mvl", 2, 2),
  });
  // Ten messages go in and eight answers come out: the initialize and seven requests, with nothing
  // for the two didOpen notifications.
  ASSERT_EQ(got.size(), 8u);
  EXPECT_NE(
      got[0].find(R"("definitionProvider":true,"documentLinkProvider":{"resolveProvider":false})"),
      std::string::npos)
      << got[0];
  // A name that leads to a whole template gives an empty range at the top of that file, while an
  // @insert leads to the exact name inside its @reserve.
  const std::string start = R"({"start":{"line":0,"character":0},"end":{"line":0,"character":0}})";
  EXPECT_EQ(got[1], result(2, "[{\"uri\":" + str(tree.URI("layouts/main.mvl")) +
                                  ",\"range\":" + start + "}]"));
  EXPECT_EQ(got[2], result(3, "[{\"uri\":" + str(tree.URI("components/post-card.mvl")) +
                                  ",\"range\":" + start + "}]"));
  EXPECT_EQ(got[3], result(4, "[" + location("layouts/main.mvl", 1, 19, 24) + "]"));
  EXPECT_EQ(
      got[4],
      result(
          5,
          R"([{"range":{"start":{"line":0,"character":6},"end":{"line":0,"character":18}},"target":)" +
              str(tree.URI("layouts/main.mvl")) +
              R"(},{"range":{"start":{"line":2,"character":17},"end":{"line":2,"character":37}},"target":)" +
              str(tree.URI("components/post-card.mvl")) + "}]"));
  // This hover is sent before the layout is opened, so the two reserves come from the file on
  // disk, in the order they stand there; the text opened later has only title.
  EXPECT_EQ(got[5], result(6, R"({"contents":"`layouts/main.mvl`\n\nReserves: `title`, `body`"})"));
  EXPECT_EQ(got[6], result(7, "[" + location("pages/home.mvl", 1, 9, 14) + "]"));
  EXPECT_EQ(got[7], result(8, "null"));
}

TEST_F(NavigationRequests, NamesAreCompletedInsideTheirQuotes) {
  const std::vector<std::string> got = serve({
      initialize(announcing),
      open("pages/home.mvl", page),
      at(2, "textDocument/completion", "pages/home.mvl", 3, 9),
      at(3, "textDocument/completion", "pages/home.mvl", 3, 36),
      at(4, "textDocument/completion", "pages/home.mvl", 3, 24),
      // Not inside a first argument's quotes.
      at(5, "textDocument/completion", "pages/home.mvl", 3, 49),
  });
  ASSERT_EQ(got.size(), 5u);
  // The line is fixed at 3, where `page` has its half-typed names, and `text` is put in unescaped,
  // so it suits only names that need no escaping.
  auto edit = [](int from, int to, std::string_view text) {
    return R"("textEdit":{"range":{"start":{"line":3,"character":)" + std::to_string(from) +
           R"(},"end":{"line":3,"character":)" + std::to_string(to) + R"(}},"newText":")" +
           std::string(text) + "\"}";
  };
  // "title" is filled already.
  EXPECT_EQ(
      got[1],
      result(
          2,
          R"([{"label":"body","kind":5,"labelDetails":{"description":"layouts/main.mvl","kind":5},)" +
              edit(9, 9, "body") + "}]"));
  // Folders first, then templates, for what is typed.
  EXPECT_EQ(
      got[2],
      result(
          3,
          R"([{"label":"components/cards/","kind":19,"labelDetails":{"kind":19},"sortText":"0components/cards/",)" +
              edit(24, 36, "components/cards/") + "}]"));
  // Column 24 is just before the first letter of components/c, so nothing typed narrows the list
  // and the folders at the root are offered.
  const std::string atFolder = got[3];
  EXPECT_NE(atFolder.find(R"("label":"components/")"), std::string::npos) << atFolder;
  EXPECT_NE(atFolder.find(R"("label":"layouts/")"), std::string::npos) << atFolder;
  // The page's folder holds no file yet: only the editor has the page.
  EXPECT_EQ(atFolder.find(R"("label":"pages/")"), std::string::npos) << atFolder;
  // Column 49 is at the opening quote of the second argument of @use, where an empty list is owed
  // rather than null.
  EXPECT_EQ(got[4], result(5, "[]"));
}

TEST_F(NavigationRequests, NamesThatLeadNowhereAreProblems) {
  const std::vector<std::string> got = serve({
      initialize(R"({"definition":{},"documentLink":{},"publishDiagnostics":{}})"),
      open("pages/home.mvl",
           "@use(\"layouts/mian\")\n@use(\"../../etc/passwd\")\n"
           "@component(\"/etc/passwd\")\n"),
      at(2, "textDocument/definition", "pages/home.mvl", 1, 8),
      at(3, "textDocument/definition", "pages/home.mvl", 2, 15),
      whole(4, "textDocument/documentLink", "pages/home.mvl"),
  });
  // One answer for each of the four requests, plus the problems, which come second because the
  // input pauses right after didOpen.
  ASSERT_EQ(got.size(), 5u);
  const std::string& problems = got[1];
  EXPECT_NE(
      problems.find(
          R"("range":{"start":{"line":0,"character":6},"end":{"line":0,"character":18}},"severity":2,"source":"morvella","message":"No template \"layouts/mian\" is found: did you mean \"layouts/main\"?")"),
      std::string::npos)
      << problems;
  EXPECT_NE(problems.find(R"("line":2,"character":12)"), std::string::npos) << problems;
  // A name that climbs out with ".." and one that starts with "/" lead nowhere, and neither gets a
  // link, nor does the misspelt layout.
  EXPECT_EQ(got[2], result(2, "null"));
  EXPECT_EQ(got[3], result(3, "null"));
  EXPECT_EQ(got[4], result(4, "[]"));
}

// An editor that announces nothing reads the designed answers: no new providers, no names
// completed or hovered.
TEST_F(NavigationRequests, AnEditorThatAnnouncesNothingIsServedAsDesigned) {
  const std::vector<std::string> got = serve({
      initialize("{}"),
      open("pages/home.mvl", page),
      at(2, "textDocument/completion", "pages/home.mvl", 3, 36),
      at(3, "textDocument/hover", "pages/home.mvl", 0, 8),
      at(4, "textDocument/definition", "pages/home.mvl", 0, 8),
  });
  ASSERT_EQ(got.size(), 4u);
  // The length pins the whole initialize answer without its header: a provider added for editors
  // that didn't ask for it would change the count.
  EXPECT_EQ(got[0].size(), 311u) << got[0];
  EXPECT_EQ(got[1], result(2, "[]"));
  EXPECT_EQ(got[2], result(3, "null"));
  // Definition was not offered, so it is refused as an unknown method, whereas completion and
  // hover still answer, with an empty list and null.
  EXPECT_EQ(got[3], R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,)"
                    R"("message":"method not found: textDocument/definition"}})");
}

}  // namespace
}  // namespace morvella::server
