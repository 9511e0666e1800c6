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
#include "server/rpc/rpc.h"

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

void checkHoverResult(std::string_view contents) {
  std::string text = json::Encode(HoverResult{std::string(contents)});
  FUZZ_CHECK(fuzz::isSafeJsonText(text));
  HoverResult back;
  FUZZ_CHECK(!json::Decode(text, back));
  FUZZ_CHECK(back.Contents == fuzz::replaceIllFormed(contents));
}

void checkCompletionResult(std::string_view a, std::string_view b) {
  CompletionItem item;
  item.Label = std::string(a);
  item.InsertText = std::string(b);
  item.Documentation = std::string(a);
  item.LabelDetails = CompletionItemLabelDetails{std::string(b), "", CIKSnippet};
  std::optional<std::vector<CompletionItem>> result({item, CompletionItem{}});
  std::string text = json::Encode(result);
  FUZZ_CHECK(fuzz::isSafeJsonText(text));
  std::optional<std::vector<CompletionItem>> back;
  FUZZ_CHECK(!json::Decode(text, back));
  FUZZ_CHECK(back && back->size() == 2);
  const CompletionItem& got = (*back)[0];
  FUZZ_CHECK(got.Label == fuzz::replaceIllFormed(a));
  FUZZ_CHECK(got.InsertText == fuzz::replaceIllFormed(b));
  FUZZ_CHECK(got.Documentation == got.Label);
  FUZZ_CHECK(got.LabelDetails && got.LabelDetails->Kind == CIKSnippet);
  FUZZ_CHECK(got.LabelDetails->Detail == got.InsertText);
  // The empty item keeps only its label, and the absent list is written as null.
  FUZZ_CHECK(json::Encode((*back)[1]) == R"({"label":""})");
  result.reset();
  FUZZ_CHECK(json::Encode(result) == "null");
}

// Whatever an editor announces, reading it never fails "initialize".
void checkCapabilities(std::string_view value) {
  const std::string body = R"({"capabilities":)" + std::string(value) + "}";
  json::Document doc;
  if (json::Parse(body, doc)) return;
  InitializeRequestParams params;
  FUZZ_CHECK(!json::Read(doc, params));
}

// The envelope of any body reads without a fault wherever the method reads, and the params it
// finds are the body's own nodes.
void checkEnvelope(std::string_view body) {
  std::string source(body);
  rpc::DecodedMessage m = rpc::DecodeMessage(source);
  if (m.err) return;
  for (uint32_t node : m.envelope.Params) FUZZ_CHECK(node < m.parsed.nodes.size());
  if (m.envelope.AnswerableID()) FUZZ_CHECK(m.envelope.HasID && !m.envelope.IDFault);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);

  checkEnvelope(data);
  checkCapabilities(data);
  decodeAndRewrite<DidOpenTextDocumentParams>(data);
  decodeAndRewrite<DidChangeTextDocumentParams>(data);
  decodeAndRewrite<HoverParams>(data);
  decodeAndRewrite<CompletionParams>(data);

  checkHoverResult(data);
  checkCompletionResult(data.substr(0, size / 2), data.substr(size / 2));
  return 0;
}
