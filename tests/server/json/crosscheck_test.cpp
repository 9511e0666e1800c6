// The reader's verdict on JSON syntax must agree with an independent, well-kept parser. The inputs
// stay where both must agree: valid UTF-8, no unpaired \u surrogates (we replace them, it refuses
// them), numbers within double range (it refuses the others; we keep their text) and shallow
// nesting.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "server/internal/json/reader.h"
#include "server/internal/json/utf8.h"

namespace morvella::json {
namespace {

bool accepts(std::string_view text) {
  Document doc;
  return !Parse(text, doc);
}

bool isHexSurrogate(std::string_view text, size_t at, char lo, char hi) {
  if (at + 3 >= text.size()) return false;
  if (text.substr(at, 3) != "\\ud" && text.substr(at, 3) != "\\uD") return false;
  const char c = static_cast<char>(std::tolower(text[at + 3]));
  return c >= lo && c <= hi;
}

bool comparable(std::string_view text) {
  // It takes a NUL byte for the end of the input.
  if (text.find('\0') != std::string_view::npos) return false;
  for (size_t i = 0; i < text.size();) {
    const size_t n = WellFormedLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  // Walk escape by escape, so that an escaped backslash before "u" is not taken for one.
  for (size_t at = 0; at + 1 < text.size(); ++at) {
    if (text[at] != '\\') continue;
    const bool high = isHexSurrogate(text, at, '8', 'b');
    const bool low = isHexSurrogate(text, at, 'c', 'f');
    if (low) return false;
    if (high && !isHexSurrogate(text, at + 6, 'c', 'f')) return false;
    at += high ? 11 : 1;
  }
  Document doc;
  if (Parse(text, doc)) return true;
  for (const Node& node : doc.nodes) {
    const std::string number(doc.Text(node));
    if (node.kind == Kind::Number && !std::isfinite(std::strtod(number.c_str(), nullptr))) {
      return false;
    }
  }
  return true;
}

void expectSameVerdict(std::string_view text) {
  ASSERT_TRUE(comparable(text)) << text;
  EXPECT_EQ(accepts(text), nlohmann::json::accept(text)) << "input: " << text;
}

const char* const seeds[] = {
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"ed","version":"1"}}})",
    R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.mv","languageId":"morvella","version":1,"text":"@if(x)\n\t{{ y }}\u00e9\n@end"}}})",
    R"({"method":"textDocument/didChange","params":{"textDocument":{"uri":"u","version":-2},"contentChanges":[{"text":"a\"b\\c\/\b\f\n\r\t"},{"text":"\ud83d\ude00"}]}})",
    R"({"id":7,"method":"textDocument/hover","params":{"textDocument":{"uri":"u"},"position":{"line":0,"character":12}}})",
    R"([1,-0,0.5,-1.25e+10,3E-2,1e5,true,false,null,"",[],{},[[{"a":[{}]}]]])",
    "  \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } }  \n",
    "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"",
};

TEST(JSONCrossCheck, HandPickedInputs) {
  for (const char* seed : seeds) expectSameVerdict(seed);
  for (std::string_view text : {
           "",
           " ",
           "{",
           "}",
           "[",
           "]",
           "{}",
           "[]",
           "0",
           "-0",
           "00",
           "01",
           "-",
           "1.",
           ".1",
           "1.e1",
           "1e",
           "1e+",
           "1E-0",
           "+1",
           "0x10",
           "Infinity",
           "NaN",
           "true",
           "True",
           "nul",
           "null ",
           "[1,]",
           "[,1]",
           "{,}",
           "{\"a\"}",
           "{\"a\":}",
           "{\"a\":1,}",
           "{'a':1}",
           "{a:1}",
           "[1]]",
           "[[1]",
           "\"\\u00e9\"",
           "\"\\u00G0\"",
           "\"\\x\"",
           "\"\\/\"",
           "\"a\tb\"",
           "\"\x7F\"",
           "[1 2]",
           "{} []",
           "\v1",
           "\f1",
           "1\v",
           "[\"a\",\"b\"]",
           "\"\\\"",
           "/* c */ 1",
           "1 // c",

           "-1e-309",
           "123456789012345678901234567890",
       }) {
    expectSameVerdict(text);
  }
}

// Small mutations of realistic bodies hit the grammar's corners far more often than random bytes.
TEST(JSONCrossCheck, MutatedInputs) {
  static constexpr std::string_view alphabet = "{}[]:,\"\\ \t\n0123456789.eE+-aefnlrstu/";
  std::mt19937 rng(20240607);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  int checked = 0, accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[pick(std::size(seeds))];
    for (size_t edits = 1 + pick(3); edits > 0 && !text.empty(); --edits) {
      const size_t at = pick(text.size());
      switch (pick(4)) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, alphabet[pick(alphabet.size())]);
          break;
        case 2:
          text[at] = alphabet[pick(alphabet.size())];
          break;
        default:
          text = text.substr(0, at);
          break;
      }
    }
    if (!comparable(text)) continue;
    ++checked;
    accepted += accepts(text);
    ASSERT_EQ(accepts(text), nlohmann::json::accept(text)) << "input: " << text;
  }
  // Both verdicts must have come up often enough for the comparison to mean something.
  EXPECT_GT(checked, 15000);
  EXPECT_GT(accepted, 1000);
  EXPECT_LT(accepted, checked - 1000);
}

}  // namespace
}  // namespace morvella::json
