// Lexes one template N times from its start, as a hover does, for instruction counts under
// callgrind: Ir per byte = (Ir(N=11) - Ir(N=1)) / (10 * size).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "library/lexer/lexer.h"

namespace {

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lexer_scan <template> <times>\n");
    return 2;
  }
  const std::string text = readFile(argv[1]);
  const long times = std::strtol(argv[2], nullptr, 10);
  // The tokens' kinds and literal sizes are summed so that no scan can be optimised away.
  unsigned long checksum = 0;
  for (long i = 0; i < times; i++) {
    morvella::lexer::Lexer l(text);
    for (;;) {
      const morvella::token::Token tok = l.NextToken();
      checksum += static_cast<unsigned long>(tok.Type) + tok.Literal.size() + tok.Pos.EndCol;
      if (morvella::lexer::EndsScan(tok)) break;
    }
  }
  std::printf("%zu bytes, checksum %lu\n", text.size(), checksum);
  return 0;
}
