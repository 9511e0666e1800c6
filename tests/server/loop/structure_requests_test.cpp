// What the read loop tells an editor of a template's structure: problems pushed once the input
// pauses, to an editor that announced it takes them, and the outline and folds it asks for.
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

namespace morvella::server {
namespace {

// An editor's messages as they arrive: each read takes one, and a message sent together with the
// one before it is already waiting when that one has been handled.
struct Arrival {
  std::string body;
  // Read by the third callback given to Serve: while the next arrival has this set, the server is
  // told that input is waiting and holds back its pass over the problems. It belongs to the later
  // message, not to the one that starts a burst.
  bool withPrevious = false;
};

std::string framed(const std::string& body) {
  std::string frame;
  // The header carries the body's size in bytes, so it can only be written once the body is
  // complete.
  rpc::AppendHeader(frame, body.size());
  return frame + body;
}

// The bodies of the frames the server wrote, in order.
std::vector<std::string> serve(const std::vector<Arrival>& arrivals) {
  // Both callbacks look at this queue: reading removes the front message, and the check for
  // waiting input then sees the one after it.
  std::deque<Arrival> queue(arrivals.begin(), arrivals.end());
  std::vector<std::string> bodies;
  Serve(
      [&](char* buf, size_t n) -> long {
        // Zero bytes mean the end of the input, which lets Serve return.
        if (queue.empty()) return 0;
        const std::string frame = framed(queue.front().body);
        queue.pop_front();
        EXPECT_LE(frame.size(), n);
        frame.copy(buf, frame.size());
        return static_cast<long>(frame.size());
      },
      [&](std::string_view frame) {
        bodies.emplace_back(frame.substr(frame.find("\r\n\r\n") + 4));
      },
      [&] { return !queue.empty() && queue.front().withPrevious; });
  return bodies;
}

// `textDocument` is raw JSON, so a test can also announce a capability with a value of the wrong
// type.
std::string initialize(std::string_view textDocument) {
  return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"textDocument":)" +
         std::string(textDocument) + "}}}";
}

// Each helper uses the same URI, so a session here has a single document, and `change` and
// `request` refer to the one opened by this message.
std::string open(std::string_view text) {
  std::string body =
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.mvl","text":)";
  json::AppendString(body, text);
  return body + "}}}";
}

// The change has no range, so `text` replaces the whole document.
std::string change(std::string_view text) {
  std::string body =
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///a.mvl"},"contentChanges":[{"text":)";
  json::AppendString(body, text);
  return body + "}]}}";
}

std::string request(int id, std::string_view method) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + std::string(method) +
         R"(","params":{"textDocument":{"uri":"file:///a.mvl"}}})";
}

// Stops just before the array, so a test appends the list of problems and the two braces that
// close params and the message.
const std::string published =
    R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///a.mvl","diagnostics":)";

class StructureRequests : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string tree = std::filesystem::current_path().string();
    // Static because putenv keeps the string itself. The hash of the working directory gives each
    // build tree its own log folder, so that builds can test at once.
    static std::string appData;
    appData =
        "APPDATA=" + (std::filesystem::temp_directory_path() /
                      ("morvella-structure-" + std::to_string(std::hash<std::string>()(tree))))
                         .string();
    putenv(appData.data());
    logger::initLoggers();
  }
};

TEST_F(StructureRequests, ProblemsArePushedOncePerPauseAndClearedOnce) {
  const std::string unclosed = "<ul>\n  @each(i in xs)\n    <li>{{ i }}</li>\n</ul>\n";
  const std::vector<std::string> got = serve({
      {initialize(R"({"publishDiagnostics":{}})")},
      {open(unclosed)},
      // A burst of keystrokes: one pass, over the last text.
      {change("@if(a)\n"), false},
      {change("@if(a)\n@else\n"), true},
      {change("@if(a)\n@else\n@en"), true},
      {change("@if(a)\n@else\n@end"), false},
      // Still none: nothing more is sent.
      {change("@if(a)\n@else\n@end\n"), false},
      {change("@endif\n"), false},
  });
  // One answer to initialize and four pushes: the open, the end of the burst, the clearing and the
  // @endif. The change that only adds a line end leaves the list empty as before, so it sends
  // nothing.
  ASSERT_EQ(got.size(), 5u);
  // The range marks the directive's word alone: @each after two blanks spans 2 to 7.
  EXPECT_EQ(got[1],
            published +
                R"([{"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":7}},)"
                R"("severity":1,"source":"morvella",)"
                R"("message":"This @each block is never closed: add @end where it ends."}]}})");
  // The burst is judged by its last text, which ends in "@en". That isn't a closer yet, so the @if
  // at 0 to 3 is still open.
  EXPECT_NE(
      got[2].find(R"("range":{"start":{"line":0,"character":0},"end":{"line":0,"character":3}})"),
      std::string::npos)
      << got[2];
  // An empty list has to be sent once, since an editor keeps showing the last problems published
  // for a file until others replace them.
  EXPECT_EQ(got[3], published + "[]}}");
  // Another language's closer is one warning, not also a stray @end.
  EXPECT_EQ(got[4],
            published +
                R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":6}},)"
                R"("severity":2,"source":"morvella",)"
                R"("message":"@endif is not a directive here: write @end."}]}})");
}

TEST_F(StructureRequests, NothingIsPushedToAnEditorThatDidNotAnnounceIt) {
  // Three ways of not announcing: no capabilities at all, no entry for diagnostics, and an entry
  // that is true instead of an object.
  for (const std::string& init :
       {std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"),
        initialize("{}"), initialize(R"({"publishDiagnostics":true})")}) {
    // No arrival is marked as sent with the previous one, so the input pauses after each and
    // problems would be due; the only frame is still the answer to initialize.
    const std::vector<std::string> got = serve({{init}, {open("@if(a)\n")}, {change("@end\n")}});
    EXPECT_EQ(got.size(), 1u) << init;
  }
}

TEST_F(StructureRequests, OutlineAndFolds) {
  const std::string page =
      "@use(\"layouts/main\")\n"
      "@insert(\"title\", \"Posts\")\n"
      "@insert(\"body\")\n"
      "  <ul>\n"
      "  @each(post in posts)\n"
      "    <li>\n"
      "      @if(post.draft)\n"
      "        draft\n"
      "      @else\n"
      "        {{ post.title }}\n"
      "      @end\n"
      "    </li>\n"
      "  @end\n"
      "  </ul>\n"
      "@end\n";
  const std::vector<std::string> got = serve({
      {initialize(
          R"({"documentSymbol":{"hierarchicalDocumentSymbolSupport":true},"foldingRange":{}})")},
      {open(page)},
      {request(2, "textDocument/documentSymbol")},
      {request(3, "textDocument/foldingRange")},
  });
  // The didOpen gets no frame although the page is open by then: this editor announced the outline
  // and folds but not diagnostics.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NE(got[0].find(R"("documentSymbolProvider":true,"foldingRangeProvider":true)"),
            std::string::npos);
  // For ranges within one line, such as the selection of a directive: "@use(\"layouts/main\")" is
  // 20 characters, hence 0 to 20.
  const auto at = [](int line, int from, int to) {
    return R"({"start":{"line":)" + std::to_string(line) + R"(,"character":)" +
           std::to_string(from) + R"(},"end":{"line":)" + std::to_string(line) +
           R"(,"character":)" + std::to_string(to) + "}}";
  };
  const auto span = [](int line, int from, int endLine, int to) {
    return R"({"start":{"line":)" + std::to_string(line) + R"(,"character":)" +
           std::to_string(from) + R"(},"end":{"line":)" + std::to_string(endLine) +
           R"(,"character":)" + std::to_string(to) + "}}";
  };
  // Nesting follows the directives: the @if sits in the @each, which sits in the @insert of the
  // body. HTML elements and @else get no entry. An @insert with its value inline has no block, so
  // its range and its selection are the same.
  EXPECT_EQ(got[1], R"({"jsonrpc":"2.0","id":2,"result":[)"
                    R"({"name":"@use \"layouts/main\"","kind":1,"range":)" +
                        at(0, 0, 20) + R"(,"selectionRange":)" + at(0, 0, 20) +
                        "},"
                        R"({"name":"@insert \"title\"","kind":20,"range":)" +
                        at(1, 0, 25) + R"(,"selectionRange":)" + at(1, 0, 25) +
                        "},"
                        R"({"name":"@insert \"body\"","kind":20,"range":)" +
                        span(2, 0, 14, 4) + R"(,"selectionRange":)" + at(2, 0, 15) +
                        R"(,"children":[)"
                        R"({"name":"@each post in posts","kind":18,"range":)" +
                        span(4, 2, 12, 6) + R"(,"selectionRange":)" + at(4, 2, 22) +
                        R"(,"children":[)"
                        R"({"name":"@if post.draft","kind":17,"range":)" +
                        span(6, 6, 10, 10) + R"(,"selectionRange":)" + at(6, 6, 21) + "}]}]}]}");
  // Each fold stops on the line before its closer, which stays visible: the body runs from 2 to 13
  // with its @end on 14. HTML elements fold too, as <ul> does from 3 to 12, and @else splits its
  // @if into two folds, 6 to 7 and 8 to 9.
  EXPECT_EQ(got[2], R"({"jsonrpc":"2.0","id":3,"result":[)"
                    R"({"startLine":2,"endLine":13},{"startLine":3,"endLine":12},)"
                    R"({"startLine":4,"endLine":11},{"startLine":5,"endLine":10},)"
                    R"({"startLine":6,"endLine":7},{"startLine":8,"endLine":9}]})");
}

}  // namespace
}  // namespace morvella::server
