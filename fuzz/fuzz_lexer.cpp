// Lexer and hover: the input is a template. The token loop must reach its end, or a stuck
// ILLEGAL token, within a number of calls proportional to the text's size, with spans that move
// forward. Then a hover and a completion at a position taken from the input's last two bytes
// (line, UTF-16 column) must return, and the hover must answer what the tokens say lies at that
// column's byte, as must later hovers on the same document and one after a change; the scan that
// the hover begins at the cursor's line must meet the same tokens.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "library/lexer/lexer.h"
#include "library/lsp/meta.h"
#include "server/analysis/state.h"
#include "tests/server/analysis/utf16_columns.h"

namespace {

using namespace morvella;

bool before(uint64_t aLine, uint64_t aCol, uint64_t bLine, uint64_t bCol) {
  return aLine < bLine || (aLine == bLine && aCol < bCol);
}

bool sameToken(const token::Token& a, const token::Token& b) {
  return a.Type == b.Type && a.Literal == b.Literal && a.Pos == b.Pos;
}

// Every token up to the one that ends the scan, which is included.
std::vector<token::Token> lexAll(std::string_view text) {
  lexer::Lexer lex(text);
  std::vector<token::Token> tokens;
  const size_t bound = 4 * text.size() + 16;
  for (;;) {
    token::Token tok = lex.NextToken();
    FUZZ_CHECK(tokens.size() < bound);
    if (tok.Type != token::ILLEGAL) {
      FUZZ_CHECK(!before(tok.Pos.EndLine, tok.Pos.EndCol, tok.Pos.StartLine, tok.Pos.StartCol));
    }
    // A token starts behind the last byte of the one before it.
    if (!tokens.empty() && tokens.back().Type != token::ILLEGAL) {
      const token::Position& prev = tokens.back().Pos;
      FUZZ_CHECK(before(prev.EndLine, prev.EndCol, tok.Pos.StartLine, tok.Pos.StartCol));
    }
    tokens.push_back(tok);
    if (lexer::EndsScan(tok)) {
      // Neither EOF nor ILLEGAL moves the lexer: the next call returns the same token.
      FUZZ_CHECK(sameToken(lex.NextToken(), tok));
      if (tok.Type == token::EOF_)
        FUZZ_CHECK(tok.Pos.StartLine == tok.Pos.EndLine && tok.Pos.StartCol == tok.Pos.EndCol);
      return tokens;
    }
  }
}

// The hover at `position` must answer what the tokens of the document's text say lies there.
void checkHover(analysis::State& state, const std::string& uri, std::string_view text,
                const std::vector<token::Token>& tokens, const protocol::Position& position) {
  auto [hover, err] = state.Hover(uri, position);

  const uint64_t col = reference::byteColumn(text, position.Line, position.Character);
  const token::Token* match = nullptr;
  for (const token::Token& tok : tokens) {
    if (tok.Type != token::EOF_ && tok.Pos.Contains(position.Line, col)) {
      match = &tok;
      break;
    }
  }
  if (!match) {
    FUZZ_CHECK(!err && hover.Contents.empty());
  } else {
    auto [doc, metaErr] = lsp::GetTokenMeta(match->Type, "en");
    FUZZ_CHECK(static_cast<bool>(err) == static_cast<bool>(metaErr));
    if (!err) FUZZ_CHECK(hover.Contents == doc);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  std::vector<token::Token> tokens = lexAll(text);

  protocol::Position position;
  if (size >= 2) {
    position.Line = bytes[size - 2] % 32;
    position.Character = bytes[size - 1];
  }

  // A scan from the cursor's line gives the first token that reaches that line, and goes on as
  // the scan from the start does.
  lexer::Lexer fromLine(text);
  token::Token reached = fromLine.NextTokenReaching(position.Line);
  size_t next = 0;
  while (!lexer::EndsScan(tokens[next]) && tokens[next].Pos.EndLine < position.Line) {
    next++;
  }
  // Literals are not compared: those kept by lexAll's lexer went with it.
  for (; next < tokens.size(); next++, reached = fromLine.NextToken()) {
    FUZZ_CHECK(reached.Type == tokens[next].Type && reached.Pos == tokens[next].Pos);
  }

  analysis::State state = analysis::NewState();
  const std::string uri = "file:///fuzz.mvl";
  state.OpenDocument(uri, std::string(text));
  checkHover(state, uri, text, tokens, position);

  // Later hovers on the same State search the tokens the first one kept, scan on past them or
  // before them; a change drops them. The places come from the bytes before the last two.
  for (size_t k = 4; k <= std::min<size_t>(size, 10); k += 2) {
    checkHover(state, uri, text, tokens, {bytes[size - k] % 32u, bytes[size - k + 1]});
  }
  const std::string changed(text.substr(0, size / 2));
  state.UpdateDocument(uri, changed);
  checkHover(state, uri, changed, lexAll(changed), position);

  // A completion comes back with a list on every line the text has, and none past them.
  auto [completion, completionErr] = state.Completion(uri, position);
  const auto lines = static_cast<uint64_t>(std::count(changed.begin(), changed.end(), '\n'));
  FUZZ_CHECK(completionErr || completion.has_value() == (position.Line <= lines));
  return 0;
}
