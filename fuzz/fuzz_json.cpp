// JSON: the input decoded into every record the server reads, and each record that decodes
// written and read back to the same text; then the writer, fed the input as strings and
// integers, must produce text that the reader takes back to the same values, with ill-formed
// UTF-8 mapped to U+FFFD.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "server/internal/json/json.h"
#include "server/lsp/completion.h"
#include "server/lsp/hover.h"
#include "server/lsp/initialize.h"
#include "server/lsp/textdocument_sync.h"
#include "server/rpc/base_message.h"

namespace {

using namespace morvella;
using namespace morvella::protocol;

// Reads `body` into `out` through a parse kept in `doc`, as the read loop does: text fields view
// it. In place, the parse decodes strings over a copy of the body kept in `source`.
template <class Record>
bool read(std::string_view body, bool inPlace, std::string& source, json::Document& doc,
          Record& out) {
  source = body;
  const Error err = inPlace ? json::ParseInPlace(source, doc) : json::Parse(source, doc);
  return !err && !json::Read(doc, out);
}

// A record must read the same from a parse in place as from one that leaves the body as it is,
// and one that reads must survive a write and a read unchanged: strings are stored decoded, so the
// second write repeats the first.
template <class Record>
void decodeAndRewrite(std::string_view body) {
  std::string source, plainSource;
  json::Document doc, plainDoc;
  Record first, plain;
  const bool ok = read(body, true, source, doc, first);
  FUZZ_CHECK(ok == read(body, false, plainSource, plainDoc, plain));
  if (!ok) return;
  std::string text = json::Encode(first);
  FUZZ_CHECK(json::Encode(plain) == text);
  FUZZ_CHECK(fuzz::isSafeJsonText(text));
  std::string secondSource;
  json::Document secondDoc;
  Record second;
  FUZZ_CHECK(read(text, true, secondSource, secondDoc, second));
  FUZZ_CHECK(json::Encode(second) == text);
}

int64_t leadingInt(std::string_view data) {
  uint64_t n = 0;
  std::memcpy(&n, data.data(), std::min(data.size(), sizeof n));
  return static_cast<int64_t>(n);
}

void checkHoverResponse(std::string_view contents, int64_t id) {
  auto response = NewResponse<HoverResponse>(id);
  response.Result.Contents = std::string(contents);
  std::string text = json::Encode(response);
  FUZZ_CHECK(fuzz::isSafeJsonText(text));
  HoverResponse back;
  FUZZ_CHECK(!json::Decode(text, back));
  FUZZ_CHECK(back.RPC == "2.0");
  FUZZ_CHECK(back.ID == id);
  FUZZ_CHECK(back.Result.Contents == fuzz::replaceIllFormed(contents));
}

void checkCompletionResponse(std::string_view a, std::string_view b, int64_t id) {
  auto response = NewResponse<CompletionResponse>(id);
  CompletionItem item;
  item.Label = std::string(a);
  item.InsertText = std::string(b);
  item.Documentation = std::string(a);
  item.LabelDetails = CompletionItemLabelDetails{std::string(b), "", CIKSnippet};
  response.Result.emplace({item, CompletionItem{}});
  std::string text = json::Encode(response);
  FUZZ_CHECK(fuzz::isSafeJsonText(text));
  CompletionResponse back;
  FUZZ_CHECK(!json::Decode(text, back));
  FUZZ_CHECK(back.ID == id && back.Result && back.Result->size() == 2);
  const CompletionItem& got = (*back.Result)[0];
  FUZZ_CHECK(got.Label == fuzz::replaceIllFormed(a));
  FUZZ_CHECK(got.InsertText == fuzz::replaceIllFormed(b));
  FUZZ_CHECK(got.Documentation == got.Label);
  FUZZ_CHECK(got.LabelDetails && got.LabelDetails->Kind == CIKSnippet);
  FUZZ_CHECK(got.LabelDetails->Detail == got.InsertText);
  // The empty item keeps only its label, and the absent list is written as null.
  FUZZ_CHECK(json::Encode((*back.Result)[1]) == R"({"label":""})");
  response.Result.reset();
  FUZZ_CHECK(json::Encode(response).ends_with(R"(,"result":null})"));
}

void checkInitializeResponse(int64_t id) {
  std::string want =
      R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
      R"(,"result":{"capabilities":{"textDocumentSync":1,"hoverProvider":true,)"
      R"("completionProvider":{"triggerCharacters":[".","@","a","b","c","d","e",)"
      R"("f","g","h","i","j","k","l","m","n","o","p","q","r","s","t","u","v","w",)"
      R"("x","y","z"]}},"serverInfo":{"name":"varorudadaz","version":"1.0.0-beta1"}}})";
  FUZZ_CHECK(json::Encode(NewInitializeResponse(id)) == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);

  decodeAndRewrite<rpc::BaseMessage>(data);
  decodeAndRewrite<InitializeRequest>(data);
  decodeAndRewrite<DidOpenTextDocumentNotification>(data);
  decodeAndRewrite<DidChangeTextDocumentNotification>(data);
  decodeAndRewrite<HoverRequest>(data);
  decodeAndRewrite<CompletionRequest>(data);

  int64_t id = leadingInt(data);
  checkHoverResponse(data, id);
  checkCompletionResponse(data.substr(0, size / 2), data.substr(size / 2), id);
  checkInitializeResponse(id);
  return 0;
}
