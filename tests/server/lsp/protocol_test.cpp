/*
 * Pins down how the server's protocol records are read from JSON and the exact bytes they are
 * written as. Records that own their texts go through json::Decode in one call; those that view
 * the parsed text go through parseAndRead, with a json::Document that the test keeps alive while
 * it looks at them. Refusals go through decodeError, which reduces a failure to its message.
 * Encoded results are compared as whole strings, so member order, escaping and left-out members
 * all count.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "server/internal/json/json.h"
#include "server/lsp/completion.h"
#include "server/lsp/hover.h"
#include "server/lsp/initialize.h"
#include "server/lsp/textdocument_sync.h"
#include "server/rpc/envelope.h"

namespace morvella::protocol {
namespace {

// Reads `body` into `record` as the read loop does: the record's texts view `doc`, which must
// outlive them.
template <class T>
Error parseAndRead(std::string_view body, json::Document& doc, T& record) {
  // A failed parse returns here, so Read runs only on a document that parsed.
  if (Error err = json::Parse(body, doc)) return err;
  return json::Read(doc, record);
}

// Gives the failure's message, or an empty string when the body was read, which is why the tests
// below compare with "". It takes the parseAndRead path so that it also works for records that
// json::Decode refuses.
template <class T>
std::string decodeError(std::string_view body) {
  // Record and document both end with this call; only the message leaves it, as a string of its
  // own, so no view into the document gets out.
  T record;
  json::Document doc;
  Error err = parseAndRead(body, doc, record);
  return err ? err.Message() : "";
}

// Decode's parse ends with the call, so a record that would view it cannot be decoded: its texts
// would dangle wherever they needed decoding, as "a\u003cb" does.
template <class T>
concept Decodable = requires(std::string_view body, T& record) {
  // This asks only whether the call is well formed. Decode must therefore refuse a type in its
  // declaration; an error raised inside its body would not make the concept false.
  json::Decode(body, record);
};
static_assert(Decodable<InitializeRequestParams> && Decodable<HoverParams> &&
              Decodable<CompletionParams> && Decodable<TextDocumentParams>);
// The refusal has to reach through nesting: the viewing text of a didChange lies in events inside
// an optional list.
static_assert(!Decodable<DidOpenTextDocumentParams> && !Decodable<DidChangeTextDocumentParams> &&
              !Decodable<TextDocumentContentChangeEvent> && !Decodable<std::string_view>);

// The adjacent literals join into one text without blanks between them. The tests below also cut
// it at "hoverProvider" and at the brace before "serverInfo", so those places must remain
// findable.
constexpr std::string_view designedResult =
    R"({"capabilities":{"textDocumentSync":1,"hoverProvider":true,)"
    R"("completionProvider":{"triggerCharacters":[".","@","a","b","c","d","e","f","g","h","i","j",)"
    R"("k","l","m","n","o","p","q","r","s","t","u","v","w","x","y","z"]}},)"
    R"("serverInfo":{"name":"varorudadaz","version":"1.0.0-beta1"}})";

// Framed with {"jsonrpc":"2.0","id":1,"result": and its closing brace, the designed 311 bytes.
TEST(Initialize, ResultBytes) {
  EXPECT_EQ(json::Encode(NewInitializeResult({})), designedResult);
  // The frame's opening part is 33 bytes and its closing brace one more, so the result itself must
  // be 277 bytes: 277 + 34 = 311.
  EXPECT_EQ(designedResult.size() + 34, 311u);

  // The expected text is cut before the brace that closes the capabilities, so that the two
  // further providers can be appended inside the object before it is closed again.
  const std::string all = json::Encode(NewInitializeResult({true, true, true}));
  EXPECT_EQ(all.substr(0, all.find(R"("serverInfo")")),
            std::string(designedResult.substr(0, designedResult.find(R"(},"serverInfo")"))) +
                R"(,"documentSymbolProvider":true,"foldingRangeProvider":true},)");
  // Diagnostics are pushed: announcing them changes nothing in the answer.
  EXPECT_EQ(json::Encode(NewInitializeResult({true, false, false})), designedResult);

  // An editor that announced how it synchronises is asked for changes of ranges.
  const std::string incremental = json::Encode(NewInitializeResult({.Synchronization = true}));
  // Only the value of textDocumentSync changes, from the number 1 to an object; from
  // "hoverProvider" on, the answer must match the designed one byte for byte.
  EXPECT_EQ(incremental,
            R"({"capabilities":{"textDocumentSync":{"openClose":true,"change":2},)" +
                std::string(designedResult.substr(designedResult.find(R"("hoverProvider")"))));
}

TEST(Initialize, DecodesParams) {
  InitializeRequestParams full;
  ASSERT_FALSE(json::Decode(
      R"({"processId":1,"clientInfo":{"name":"ed","version":"2"},"capabilities":{}})", full));
  ASSERT_TRUE(full.ClientInfo);
  EXPECT_EQ(full.ClientInfo->Name, "ed");
  EXPECT_EQ(full.ClientInfo->Version, "2");

  // Member names match whatever their case: "ClientInfo" and "Name" fill the same fields as the
  // camel-case names above.
  InitializeRequestParams cased;
  ASSERT_FALSE(json::Decode(R"({"ClientInfo":{"Name":"x"}})", cased));
  EXPECT_EQ(cased.ClientInfo->Name, "x");

  // Unlike the capabilities below, a clientInfo of the wrong type, or params that are no object,
  // fail the whole request.
  EXPECT_NE(decodeError<InitializeRequestParams>(R"({"clientInfo":"ed"})"), "");
  EXPECT_NE(decodeError<InitializeRequestParams>("[]"), "");
}

// Capabilities are read so that they never fail the request: what is not the protocol's shape
// announces nothing.
TEST(Initialize, ReadsCapabilitiesTolerantly) {
  // An editor that tells anything of what it takes of documents takes go-to, links and a nested
  // outline unless it says otherwise (Helix says nothing of them).
  const auto telling = [](ClientCapabilities c) {
    // Works on a copy and adds the three defaults to the flags a case names, so telling({}) means
    // these three and nothing else.
    c.DocumentSymbol = c.Definition = c.DocumentLink = true;
    return c;
  };
  struct Case {
    std::string_view capabilities;
    ClientCapabilities want;
  };
  // An empty or misshapen textDocument announces nothing, not even the defaults. One with any
  // member shown here turns the defaults on, even if that member's own value is unusable, as with
  // "publishDiagnostics":true. A default goes off when its own member has the wrong shape:
  // "definition":false with "documentLink":5 leaves only DocumentSymbol.
  const Case cases[] = {
      {"{}", {}},
      {"null", {}},
      {"5", {}},
      {R"("all")", {}},
      {"[]", {}},
      {R"({"textDocument":[]})", {}},
      {R"({"textDocument":{}})", {}},
      {R"({"publishDiagnostics":{}})", {}},
      {R"({"textDocument":{"publishDiagnostics":{},"foldingRange":{"lineFoldingOnly":true},)"
       R"("documentSymbol":{"hierarchicalDocumentSymbolSupport":true}}})",
       telling({true, true, true})},
      {R"({"TextDocument":{"PublishDiagnostics":{"relatedInformation":true}}})",
       telling({.PublishDiagnostics = true})},
      // A flat outline is another answer's shape: only a hierarchical one is offered.
      {R"({"textDocument":{"documentSymbol":{}}})", {.Definition = true, .DocumentLink = true}},
      {R"({"textDocument":{"documentSymbol":{"hierarchicalDocumentSymbolSupport":1}}})",
       {.Definition = true, .DocumentLink = true}},
      {R"({"textDocument":{"definition":false,"documentLink":5}})", {.DocumentSymbol = true}},
      {R"({"textDocument":{"publishDiagnostics":true,"foldingRange":null}})", telling({})},
      {R"({"textDocument":{"completion":{},"hover":{},"publishDiagnostics":{}}})",
       telling({.PublishDiagnostics = true, .Completion = true, .Hover = true})},
      {R"({"textDocument":{"completion":{"completionItem":{"snippetSupport":true}}}})",
       telling({.Completion = true, .Snippets = true})},
      {R"({"textDocument":{"completion":{"completionItem":{"snippetSupport":"yes"}}}})",
       telling({.Completion = true})},
      {R"({"textDocument":{"completion":true}})", telling({})},
      {R"({"textDocument":{"synchronization":{"didSave":true}}})",
       telling({.Synchronization = true})},
      {R"({"textDocument":{"Synchronization":{}}})", telling({.Synchronization = true})},
      {R"({"textDocument":{"synchronization":[]}})", telling({})},
  };
  for (const Case& c : cases) {
    // A fresh record for each case, so that flags read from one body cannot show up in the next.
    InitializeRequestParams params;
    const std::string body = R"({"capabilities":)" + std::string(c.capabilities) + "}";
    // Decoding must succeed even for capabilities such as 5 or "all"; the flags are compared only
    // after that.
    ASSERT_FALSE(json::Decode(body, params)) << body;
    EXPECT_EQ(params.Capabilities, c.want) << body;
  }
}

TEST(DocumentSync, DecodesDidOpen) {
  // The text views the parse, which must outlive it, as the read loop's does.
  DidOpenTextDocumentParams open;
  json::Document doc;
  ASSERT_FALSE(parseAndRead(
      R"({"textDocument":)"
      R"({"uri":"file:///a.mv","languageId":"morvella","version":4,"text":"@if(x)\n\t\u003cp\u003e\ud83d\ude00"}})",
      doc, open));
  EXPECT_EQ(open.TextDocument.URI, "file:///a.mv");
  EXPECT_EQ(open.TextDocument.LanguageID, "morvella");
  EXPECT_EQ(open.TextDocument.Version, 4);
  EXPECT_EQ(open.TextDocument.Text, "@if(x)\n\t<p>\xF0\x9F\x98\x80");

  DidOpenTextDocumentParams cased;
  json::Document casedDoc;
  // Neither languageId nor version is given here: missing members are no error.
  ASSERT_FALSE(parseAndRead(R"({"TextDocument":{"URI":"u","Text":"t"}})", casedDoc, cased));
  EXPECT_EQ(cased.TextDocument.URI, "u");
  EXPECT_EQ(cased.TextDocument.Text, "t");

  EXPECT_NE(decodeError<DidOpenTextDocumentParams>(R"({"textDocument":"u"})"), "");
  // The object is complete and valid by itself; the stray x after it must still fail the parse.
  EXPECT_NE(
      decodeError<DidOpenTextDocumentParams>(R"({"textDocument":{"uri":"u","text":"\u0041"}} x)"),
      "");
}

TEST(DocumentSync, DecodesDidChange) {
  DidChangeTextDocumentParams change;
  json::Document doc;
  ASSERT_FALSE(parseAndRead(R"({"textDocument":{"uri":"u","version":9},)"
                            R"("contentChanges":[{"text":"one"},{"range":{"start":{"line":1,)"
                            R"("character":2},"end":{"line":3,"character":4}},"text":"two"}]})",
                            doc, change));
  EXPECT_EQ(change.TextDocument.URI, "u");
  EXPECT_EQ(change.TextDocument.Version, 9);
  ASSERT_TRUE(change.ContentChanges);
  ASSERT_EQ(change.ContentChanges->size(), 2u);
  EXPECT_EQ((*change.ContentChanges)[0].Text, "one");
  EXPECT_EQ((*change.ContentChanges)[1].Text, "two");
  // A change without a range leaves the optional empty, which keeps it distinct from a range at
  // position zero.
  EXPECT_FALSE((*change.ContentChanges)[0].Range);
  ASSERT_TRUE((*change.ContentChanges)[1].Range);
  // The four numbers differ, so a mix-up of start and end, or of line and character, would show.
  const Range& range = *(*change.ContentChanges)[1].Range;
  EXPECT_EQ(
      std::tuple(range.Start.Line, range.Start.Character, range.End.Line, range.End.Character),
      std::tuple(1u, 2u, 3u, 4u));

  // An empty list and null are kept apart: [] gives a list that is present with no changes, null
  // gives no list.
  DidChangeTextDocumentParams empty;
  json::Document emptyDoc;
  ASSERT_FALSE(parseAndRead(R"({"contentChanges":[]})", emptyDoc, empty));
  ASSERT_TRUE(empty.ContentChanges);
  EXPECT_TRUE(empty.ContentChanges->empty());

  DidChangeTextDocumentParams none;
  json::Document noneDoc;
  ASSERT_FALSE(parseAndRead(R"({"contentChanges":null})", noneDoc, none));
  EXPECT_FALSE(none.ContentChanges);

  EXPECT_NE(decodeError<DidChangeTextDocumentParams>(R"({"contentChanges":{"text":"x"}})"), "");
  // A bad number fails the whole request even this deep, inside a list element's range.
  EXPECT_NE(decodeError<DidChangeTextDocumentParams>(
                R"({"contentChanges":[{"range":{"start":{"line":-1}},"text":"x"}]})"),
            "");
}

// Hover and completion requests share their params; both must refuse positions that are not
// unsigned integers.
template <class T>
void checkPositionParams() {
  T params;
  // The largest 64-bit unsigned value must arrive exactly; a detour through a double would round
  // it up to 2^64.
  ASSERT_FALSE(json::Decode(R"({"textDocument":{"uri":"u"},)"
                            R"("position":{"line":3,"character":18446744073709551615}})",
                            params));
  EXPECT_EQ(params.TextDocument.URI, "u");
  EXPECT_EQ(params.Position.Line, 3u);
  EXPECT_EQ(params.Position.Character, UINT64_MAX);

  // 1e0 is refused although its value is whole: the number must be written as a plain integer. The
  // last position has no character, leaving the quoted line as the reason to fail.
  for (std::string_view position : {R"({"line":-1,"character":0})", R"({"line":0,"character":1.5})",
                                    R"({"line":1e0,"character":0})", R"({"line":"0"})"}) {
    const std::string body = R"({"position":)" + std::string(position) + "}";
    EXPECT_NE(decodeError<T>(body), "") << body;
  }
}

TEST(Hover, DecodesParams) { checkPositionParams<HoverParams>(); }

TEST(Completion, DecodesParams) { checkPositionParams<CompletionParams>(); }

TEST(Hover, EncodesResults) {
  // Empty contents are still written, unlike the empty texts of a completion item.
  EXPECT_EQ(json::Encode(HoverResult{}), R"({"contents":""})");
  EXPECT_EQ(json::Encode(HoverResult{"# @if\n<p>a & b</p>"}),
            R"({"contents":"# @if\n\u003cp\u003ea \u0026 b\u003c/p\u003e"})");
  EXPECT_EQ(json::Encode(std::optional<HoverResult>()), "null");
}

TEST(Completion, EncodesResults) {
  // No list is written as null, a list without items as [].
  EXPECT_EQ(json::Encode(std::optional<std::vector<CompletionItem>>()), "null");
  EXPECT_EQ(json::Encode(std::vector<CompletionItem>()), "[]");
  // Covers what is left out: the first item's details have only a kind, the second has nothing but
  // its label, and the third's details have texts but no kind.
  const std::vector<CompletionItem> items = {
      {"@if", CompletionItemLabelDetails{"", "", CIKSnippet}, "if", "Runs a block <b>when</b>"},
      {"plain", std::nullopt, "", ""},
      {"details", CompletionItemLabelDetails{"d", "e", {}}, "", ""},
  };
  EXPECT_EQ(json::Encode(items),
            R"([{"label":"@if","labelDetails":{"kind":15},"insertText":"if",)"
            R"("documentation":"Runs a block \u003cb\u003ewhen\u003c/b\u003e"},)"
            R"({"label":"plain"},)"
            R"({"label":"details","labelDetails":{"detail":"d","description":"e"}}])");
}

}  // namespace
}  // namespace morvella::protocol
