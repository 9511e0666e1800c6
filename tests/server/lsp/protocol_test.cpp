#include <gtest/gtest.h>

#include <string>

#include "server/internal/json/json.h"
#include "server/lsp/completion.h"
#include "server/lsp/hover.h"
#include "server/lsp/initialize.h"
#include "server/lsp/textdocument_sync.h"
#include "server/rpc/base_message.h"

namespace morvella::protocol {
namespace {

// Reads `body` into `record` as the read loop does: the record's texts view `doc`, which must
// outlive them.
template <class T>
Error parseAndRead(std::string_view body, json::Document& doc, T& record) {
  if (Error err = json::Parse(body, doc)) return err;
  return json::Read(doc, record);
}

template <class T>
std::string decodeError(std::string_view body) {
  T record;
  json::Document doc;
  Error err = parseAndRead(body, doc, record);
  return err ? err.Message() : "";
}

// Decode's parse ends with the call, so a record that would view it cannot be decoded: its texts
// would dangle wherever they needed decoding, as "a\u003cb" does.
template <class T>
concept Decodable = requires(std::string_view body, T& record) {
  json::Decode(body, record);
};
static_assert(Decodable<InitializeRequest> && Decodable<HoverRequest> &&
              Decodable<CompletionRequest> && Decodable<rpc::BaseMessage>);
static_assert(!Decodable<DidOpenTextDocumentNotification> &&
              !Decodable<DidChangeTextDocumentNotification> &&
              !Decodable<TextDocumentContentChangeEvent> && !Decodable<std::string_view>);

TEST(Initialize, ResponseBytes) {
  const std::string one = json::Encode(NewInitializeResponse(1));
  EXPECT_EQ(
      one,
      R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"textDocumentSync":1,"hoverProvider":true,)"
      R"("completionProvider":{"triggerCharacters":[".","@","a","b","c","d","e","f","g","h","i","j",)"
      R"("k","l","m","n","o","p","q","r","s","t","u","v","w","x","y","z"]}},)"
      R"("serverInfo":{"name":"varorudadaz","version":"1.0.0-beta1"}}})");
  EXPECT_EQ(one.size(), 311u);

  const std::string ten = json::Encode(NewInitializeResponse(10));
  EXPECT_EQ(ten.size(), 312u);
  EXPECT_EQ(ten.substr(0, 25), R"({"jsonrpc":"2.0","id":10,)");
  EXPECT_EQ(json::Encode(NewInitializeResponse(0)).substr(0, 24), R"({"jsonrpc":"2.0","id":0,)");
}

TEST(Initialize, DecodesRequests) {
  InitializeRequest full;
  ASSERT_FALSE(json::Decode(
      R"({"jsonrpc":"2.0","id":7,"method":"initialize",)"
      R"("params":{"processId":1,"clientInfo":{"name":"ed","version":"2"},"capabilities":{}}})",
      full));
  EXPECT_EQ(full.RPC, "2.0");
  EXPECT_EQ(full.ID, 7);
  EXPECT_EQ(full.Method, "initialize");
  ASSERT_TRUE(full.Params.ClientInfo);
  EXPECT_EQ(full.Params.ClientInfo->Name, "ed");
  EXPECT_EQ(full.Params.ClientInfo->Version, "2");

  InitializeRequest bare;
  ASSERT_FALSE(json::Decode(R"({"jsonrpc":"2.0","method":"initialize"})", bare));
  EXPECT_EQ(bare.ID, 0);  // no "id" reads as 0
  EXPECT_FALSE(bare.Params.ClientInfo);

  InitializeRequest cased;
  ASSERT_FALSE(json::Decode(R"({"ID":3,"Params":{"ClientInfo":{"Name":"x"}}})", cased));
  EXPECT_EQ(cased.ID, 3);
  EXPECT_EQ(cased.Params.ClientInfo->Name, "x");

  EXPECT_EQ(decodeError<InitializeRequest>(R"({"id":"1","method":"initialize"})"),
            "json: cannot unmarshal string into field id of type int64");
  EXPECT_NE(decodeError<InitializeRequest>(R"({"id":1,"params":{"clientInfo":"ed"}})"), "");
  EXPECT_NE(decodeError<InitializeRequest>(R"({"id":1,"params":[]})"), "");
}

TEST(DocumentSync, DecodesDidOpen) {
  // The text views the parse, which must outlive it, as the read loop's does.
  DidOpenTextDocumentNotification open;
  json::Document doc;
  ASSERT_FALSE(parseAndRead(
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
      R"({"uri":"file:///a.mv","languageId":"morvella","version":4,"text":"@if(x)\n\t\u003cp\u003e\ud83d\ude00"}}})",
      doc, open));
  EXPECT_EQ(open.Method, "textDocument/didOpen");
  EXPECT_EQ(open.Params.TextDocument.URI, "file:///a.mv");
  EXPECT_EQ(open.Params.TextDocument.LanguageID, "morvella");
  EXPECT_EQ(open.Params.TextDocument.Version, 4);
  EXPECT_EQ(open.Params.TextDocument.Text, "@if(x)\n\t<p>\xF0\x9F\x98\x80");

  DidOpenTextDocumentNotification cased;
  json::Document casedDoc;
  ASSERT_FALSE(
      parseAndRead(R"({"Params":{"TextDocument":{"URI":"u","Text":"t"}}})", casedDoc, cased));
  EXPECT_EQ(cased.Params.TextDocument.URI, "u");
  EXPECT_EQ(cased.Params.TextDocument.Text, "t");

  EXPECT_NE(decodeError<DidOpenTextDocumentNotification>(R"({"params":{"textDocument":"u"}})"), "");
  EXPECT_NE(decodeError<DidOpenTextDocumentNotification>(
                R"({"params":{"textDocument":{"uri":"u","text":"\u0041"}}} x)"),
            "");
}

TEST(DocumentSync, DecodesDidChange) {
  DidChangeTextDocumentNotification change;
  json::Document doc;
  ASSERT_FALSE(parseAndRead(
      R"({"method":"textDocument/didChange","params":{"textDocument":{"uri":"u","version":9},)"
      R"("contentChanges":[{"text":"one"},{"range":{},"text":"two"}]}})",
      doc, change));
  EXPECT_EQ(change.Params.TextDocument.URI, "u");
  EXPECT_EQ(change.Params.TextDocument.Version, 9);
  ASSERT_TRUE(change.Params.ContentChanges);
  ASSERT_EQ(change.Params.ContentChanges->size(), 2u);
  EXPECT_EQ((*change.Params.ContentChanges)[0].Text, "one");
  EXPECT_EQ((*change.Params.ContentChanges)[1].Text, "two");

  DidChangeTextDocumentNotification empty;
  json::Document emptyDoc;
  ASSERT_FALSE(parseAndRead(R"({"params":{"contentChanges":[]}})", emptyDoc, empty));
  ASSERT_TRUE(empty.Params.ContentChanges);
  EXPECT_TRUE(empty.Params.ContentChanges->empty());

  DidChangeTextDocumentNotification none;
  json::Document noneDoc;
  ASSERT_FALSE(parseAndRead(R"({"params":{"contentChanges":null}})", noneDoc, none));
  EXPECT_FALSE(none.Params.ContentChanges);

  EXPECT_NE(decodeError<DidChangeTextDocumentNotification>(
                R"({"params":{"contentChanges":{"text":"x"}}})"),
            "");
}

// Hover and completion requests share their params; both must refuse positions that are not
// unsigned integers.
template <class T>
void checkPositionRequest() {
  T request;
  ASSERT_FALSE(
      json::Decode(R"({"jsonrpc":"2.0","id":5,"method":"m","params":{"textDocument":{"uri":"u"},)"
                   R"("position":{"line":3,"character":18446744073709551615}}})",
                   request));
  EXPECT_EQ(request.ID, 5);
  EXPECT_EQ(request.Params.TextDocument.URI, "u");
  EXPECT_EQ(request.Params.Position.Line, 3u);
  EXPECT_EQ(request.Params.Position.Character, UINT64_MAX);

  for (std::string_view position : {R"({"line":-1,"character":0})", R"({"line":0,"character":1.5})",
                                    R"({"line":1e0,"character":0})", R"({"line":"0"})"}) {
    const std::string body = R"({"id":1,"params":{"position":)" + std::string(position) + "}}";
    EXPECT_NE(decodeError<T>(body), "") << body;
  }
}

TEST(Hover, DecodesRequests) { checkPositionRequest<HoverRequest>(); }

TEST(Completion, DecodesRequests) { checkPositionRequest<CompletionRequest>(); }

TEST(Hover, EncodesResponses) {
  HoverResponse empty;
  empty.RPC = "2.0";
  empty.ID = 0;
  EXPECT_EQ(json::Encode(empty), R"({"jsonrpc":"2.0","id":0,"result":{"contents":""}})");

  HoverResponse markdown;
  markdown.RPC = "2.0";
  markdown.ID = 2;
  markdown.Result.Contents = "# @if\n<p>a & b</p>";
  EXPECT_EQ(
      json::Encode(markdown),
      R"({"jsonrpc":"2.0","id":2,"result":{"contents":"# @if\n\u003cp\u003ea \u0026 b\u003c/p\u003e"}})");

  HoverResponse noID;
  noID.RPC = "2.0";
  EXPECT_EQ(json::Encode(noID), R"({"jsonrpc":"2.0","result":{"contents":""}})");
}

TEST(Completion, EncodesResponses) {
  CompletionResponse none;
  none.RPC = "2.0";
  none.ID = 1;
  EXPECT_EQ(json::Encode(none), R"({"jsonrpc":"2.0","id":1,"result":null})");

  CompletionResponse empty = none;
  empty.Result.emplace();
  EXPECT_EQ(json::Encode(empty), R"({"jsonrpc":"2.0","id":1,"result":[]})");

  CompletionResponse items = none;
  items.Result = std::vector<CompletionItem>{
      {"@if", CompletionItemLabelDetails{"", "", CIKSnippet}, "if", "Runs a block <b>when</b>"},
      {"plain", std::nullopt, "", ""},
      {"details", CompletionItemLabelDetails{"d", "e", {}}, "", ""},
  };
  EXPECT_EQ(json::Encode(items),
            R"({"jsonrpc":"2.0","id":1,"result":[)"
            R"({"label":"@if","labelDetails":{"kind":15},"insertText":"if",)"
            R"("documentation":"Runs a block \u003cb\u003ewhen\u003c/b\u003e"},)"
            R"({"label":"plain"},)"
            R"({"label":"details","labelDetails":{"detail":"d","description":"e"}}]})");
}

TEST(BaseMessage, ReadsOnlyTheMethod) {
  struct Case {
    std::string_view body;
    std::string_view method;
    bool fails;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"x":[1,2]}})", "initialize",
       false},
      {"{}", "", false},
      {R"({"method":null})", "", false},
      {R"({"jsonrpc":"2.0","id":1,"result":null})", "", false},
      {R"({"Method":"shutdown"})", "shutdown", false},
      {R"({"method":1})", "", true},
      {R"([{"method":"initialize"}])", "", true},
      {"", "", true},
      {R"({"method":"initialize"} {})", "", true},
      {R"({"method":"initialize","params":{)", "", true},
  };
  for (const Case& c : cases) {
    rpc::BaseMessage message;
    Error err = json::Decode(c.body, message);
    EXPECT_EQ(static_cast<bool>(err), c.fails) << c.body;
    if (!c.fails) {
      EXPECT_EQ(message.Method, c.method) << c.body;
    }
  }
}

// The largest body the transport lets through, with the document nested as deep as it can go.
TEST(BaseMessage, SurvivesDeeplyNestedBodies) {
  rpc::BaseMessage message;
  EXPECT_TRUE(json::Decode(std::string(60000, '['), message));

  std::string deep = R"({"method":"m","x":)";
  deep += std::string(9999, '[') + std::string(9999, ']') + "}";
  ASSERT_FALSE(json::Decode(deep, message));
  EXPECT_EQ(message.Method, "m");
}

}  // namespace
}  // namespace morvella::protocol
