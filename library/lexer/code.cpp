#include "library/lexer/lexer.h"
#include "library/lexer/utils.h"

namespace morvella::lexer {

using token::Token;

// A quote closes the string unless a backslash stands right before it. Only the escape of the
// string's own quote is undone, and only then is the literal built apart from the input. An
// unclosed string runs to the end, or to a byte 0, and the read past its closing quote happens
// all the same. The scan runs ahead; the lexer moves once.
Token Lexer::stringToken() {
  const Start s = tokenStart();
  const char quote = current();
  const size_t start = pos + 1;
  if (byteAt(start) == quote) {
    moveOnLine(start + 1);
    return newToken(token::STR, std::string_view(), s);
  }
  size_t end = start;  // the closing quote, or the byte 0 or end that stopped the scan
  for (;;) {
    const char prev = byteAt(end);
    if (prev == 0) break;
    end++;
    if (byteAt(end) == quote && prev != '\\') break;
  }
  const std::string_view raw = input.substr(start, end - start);
  advanceTo(end + 1);

  const char escape[] = {'\\', quote};
  if (raw.find(std::string_view(escape, 2)) == std::string_view::npos) {
    return newToken(token::STR, raw, s);
  }
  std::string literal;
  literal.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == quote) continue;
    literal.push_back(raw[i]);
  }
  return newToken(token::STR, keep(literal), s);
}

}  // namespace morvella::lexer
