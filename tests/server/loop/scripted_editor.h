#pragma once

// An editor's session written as the frames it sends, with the answer owed to each hover worked
// out beforehand from a store of plain copies of the texts: whatever the server does with its
// frames, each answer must be the one those copies give. For the tests of the read loop, in-process
// and end to end, and its fuzzer.

#include <cstdint>
#include <string>
#include <vector>

#include "server/analysis/state.h"
#include "server/internal/json/json.h"
#include "server/internal/json/writer.h"
#include "server/lsp/textdocument.h"
#include "server/rpc/rpc.h"

namespace morvella::model {

class ScriptedEditor {
 public:
  void open(const std::string& uri, const std::string& text) {
    std::string body = R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":)";
    body += R"({"textDocument":{"uri":)";
    json::AppendString(body, uri);
    body += R"(,"languageId":"morvella","version":1,"text":)";
    json::AppendString(body, text);
    send(body + "}}}");
    copies_.OpenDocument(uri, text);
  }

  // One message with every text of `texts` as a change, in order; the last one stays.
  void change(const std::string& uri, const std::vector<std::string>& texts) {
    std::string body = R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":)";
    body += R"({"textDocument":{"uri":)";
    json::AppendString(body, uri);
    body += R"(,"version":2},"contentChanges":[)";
    for (size_t i = 0; i < texts.size(); ++i) {
      body += i == 0 ? R"({"text":)" : R"(,{"text":)";
      json::AppendString(body, texts[i]);
      body += '}';
      copies_.UpdateDocument(uri, texts[i]);
    }
    send(body + "]}}");
  }

  void hover(const std::string& uri, uint64_t line, uint64_t character) {
    const int64_t id = ++lastID_;
    std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id);
    body += R"(,"method":"textDocument/hover","params":{"textDocument":{"uri":)";
    json::AppendString(body, uri);
    body += R"(},"position":{"line":)" + std::to_string(line) + R"(,"character":)" +
            std::to_string(character) + "}}}";
    send(body);
    auto [response, err] = copies_.Hover(id, uri, protocol::Position{line, character});
    std::string answer = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)";
    answer += err ? "null" : json::Encode(response.Result);
    answers_.push_back(framed(answer + "}"));
  }

  // The frames sent so far, in order.
  const std::string& input() const { return input_; }
  // The frame owed to each hover, in order.
  const std::vector<std::string>& answers() const { return answers_; }

 private:
  static std::string framed(const std::string& body) {
    std::string frame;
    rpc::AppendHeader(frame, body.size());
    return frame + body;
  }
  void send(const std::string& body) { input_ += framed(body); }

  analysis::State copies_;
  std::string input_;
  std::vector<std::string> answers_;
  int64_t lastID_ = 0;
};

}  // namespace morvella::model
