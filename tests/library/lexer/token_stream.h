#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/lexer/lexer.h"

namespace morvella::lexer {

// One line per token: kind, literal with control bytes escaped, and span.
inline std::string describe(const token::Token& t) {
  std::string out(token::KindNames.at(static_cast<size_t>(t.Type)));
  out += " \"";
  for (char c : t.Literal) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '\\' || c == '"') {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else {
      out += c;
    }
  }
  out += "\" " + std::to_string(t.Pos.StartLine) + ":" + std::to_string(t.Pos.StartCol) + "-" +
         std::to_string(t.Pos.EndLine) + ":" + std::to_string(t.Pos.EndCol);
  return out;
}

// Every token up to and including the one that ends the scan, described while the lexer that
// holds their literals lives.
inline std::vector<std::string> describeTokens(std::string_view input) {
  Lexer l(input);
  std::vector<std::string> lines;
  for (;;) {
    const token::Token tok = l.NextToken();
    lines.push_back(describe(tok));
    if (EndsScan(tok)) return lines;
  }
}

}  // namespace morvella::lexer
