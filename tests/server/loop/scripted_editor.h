#pragma once

// An editor's session written as the frames it sends, with the answer owed to each hover worked
// out beforehand from plain copies of the texts, each edited as a string and hovered by a fresh
// store that reads it from its start: whatever the server does with its frames, each answer must
// be the one those copies give. For the tests of the read loop, in-process and end to end, and
// its fuzzer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/analysis/state.h"
#include "server/internal/json/json.h"
#include "server/internal/json/writer.h"
#include "server/lsp/textdocument.h"
#include "server/rpc/rpc.h"
#include "tests/server/analysis/utf16_columns.h"

namespace morvella::model {

// Lines of the texts that sessions are made of: directives, expressions and comments, with nothing
// to escape but their line ends; and rarer ones that the JSON text escapes and the server decodes
// in place, or that hold characters beyond ASCII. A text keeps its frame only past half of it.
inline const std::vector<std::string> PlainLines = {"@each(i in xs)\n",
                                                    "@if(y)\n",
                                                    "@else\n",
                                                    "@end\n",
                                                    "  {{ i.name }} an item\n",
                                                    "{{-- a note --}}\n",
                                                    "\t{{ 'x' + y }} @breakIf(done)\n",
                                                    "plain text\r\n"};
inline const std::vector<std::string> EscapedLines = {
    "  <li>{{ i.name }}</li>\n", "<p class=\"a\">\u00e9\u4e2d\U0001F600 & \\</p>\n"};

// A change of a didChange: of a range, or without one of the whole text.
struct Change {
  std::optional<protocol::Range> range;
  std::string text;
};

class ScriptedEditor {
 public:
  void open(const std::string& uri, const std::string& text) {
    std::string body = R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":)";
    body += R"({"textDocument":{"uri":)";
    json::AppendString(body, uri);
    body += R"(,"languageId":"morvella","version":1,"text":)";
    json::AppendString(body, text);
    send(body + "}}}");
    copies_[uri] = text;
  }

  // One message with every text of `texts` as a change of the whole text, in order.
  void change(const std::string& uri, const std::vector<std::string>& texts) {
    std::vector<Change> changes;
    for (const std::string& t : texts) changes.push_back({std::nullopt, t});
    change(uri, changes);
  }

  // One message with `changes`, applied in order.
  void change(const std::string& uri, const std::vector<Change>& changes) {
    std::string body = R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":)";
    body += R"({"textDocument":{"uri":)";
    json::AppendString(body, uri);
    body += R"(,"version":2},"contentChanges":[)";
    for (size_t i = 0; i < changes.size(); ++i) {
      const Change& c = changes[i];
      body += i == 0 ? "{" : ",{";
      std::string& copy = copies_[uri];
      if (c.range) {
        const protocol::Range& r = *c.range;
        body += R"("range":{"start":)" + position(r.Start) + R"(,"end":)" + position(r.End) + "},";
        size_t from = reference::offsetOf(copy, r.Start.Line, r.Start.Character);
        size_t to = reference::offsetOf(copy, r.End.Line, r.End.Character);
        if (to < from) std::swap(from, to);
        copy.replace(from, to - from, c.text);
      } else {
        copy = c.text;
      }
      body += R"("text":)";
      json::AppendString(body, c.text);
      body += '}';
    }
    send(body + "]}}");
  }

  void hover(const std::string& uri, uint64_t line, uint64_t character) {
    const int64_t id = ++lastID_;
    std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id);
    body += R"(,"method":"textDocument/hover","params":{"textDocument":{"uri":)";
    json::AppendString(body, uri);
    body += R"(},"position":)" + position({line, character}) + "}}";
    send(body);
    analysis::State fresh;
    if (auto it = copies_.find(uri); it != copies_.end()) fresh.OpenDocument(uri, it->second);
    auto [response, err] = fresh.Hover(uri, protocol::Position{line, character});
    std::string answer = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)";
    answer += err ? "null" : json::Encode(response);
    answers_.push_back(framed(answer + "}"));
  }

  // The text the editor holds for `uri` now.
  const std::string& text(const std::string& uri) { return copies_[uri]; }
  // The frames sent so far, in order.
  const std::string& input() const { return input_; }
  // The frame owed to each hover, in order.
  const std::vector<std::string>& answers() const { return answers_; }

 private:
  static std::string position(const protocol::Position& p) {
    return R"({"line":)" + std::to_string(p.Line) + R"(,"character":)" +
           std::to_string(p.Character) + "}";
  }
  static std::string framed(const std::string& body) {
    std::string frame;
    rpc::AppendHeader(frame, body.size());
    return frame + body;
  }
  void send(const std::string& body) { input_ += framed(body); }

  std::map<std::string, std::string> copies_;
  std::string input_;
  std::vector<std::string> answers_;
  int64_t lastID_ = 0;
};

}  // namespace morvella::model
