/*
 * Times the lexer over template files in two ways: a scan of the whole text, and the shorter scan
 * that finds the token under a cursor. Each benchmark reads its file once, outside the timed loop,
 * and builds a fresh Lexer over that text in every iteration, so no scan state carries over.
 * Unusable templates are reported as errors instead of being timed.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "library/lexer/lexer.h"

namespace {

using morvella::lexer::EndsScan;
using morvella::lexer::Lexer;
using morvella::token::Token;
using morvella::token::TokenType;

std::string readTemplate(const std::string& name) {
  std::ifstream in(std::string(MORVELLA_BENCH_TEMPLATES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Byte offset of a zero-based line and column.
int64_t offsetOf(const std::string& text, uint64_t line, uint64_t col) {
  size_t start = 0;
  for (; line > 0; line--) start = text.find('\n', start) + 1;
  return static_cast<int64_t>(start + col);
}

// Relies on the directive types forming one unbroken run of the enum, from IF to DUMP.
bool isDirective(TokenType t) { return t >= morvella::token::IF && t <= morvella::token::DUMP; }

void lexWhole(benchmark::State& state, const std::string& name) {
  const std::string text = readTemplate(name);
  // readTemplate does not report a failed open; it returns an empty string, so a missing and an
  // empty file both end here.
  if (text.empty()) {
    state.SkipWithError("template not found");
    return;
  }
  int64_t tokens = 0;
  for (auto _ : state) {
    Lexer l(text);
    Token tok = l.NextToken();
    for (; !EndsScan(tok); tok = l.NextToken()) tokens++;
    if (tok.Type == morvella::token::ILLEGAL) {
      state.SkipWithError("template holds a byte the lexer does not accept");
      return;
    }
    benchmark::DoNotOptimize(tok);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  // The count grows over all iterations, hence the division.
  state.counters["tokens"] =
      benchmark::Counter(static_cast<double>(tokens) / static_cast<double>(state.iterations()));
}

// A hover on the last directive, as the server makes it: from the first token that reaches the
// cursor's line until a token contains the cursor.
void hoverLastDirective(benchmark::State& state, const std::string& name) {
  const std::string text = readTemplate(name);
  morvella::token::Position last;
  bool found = false;
  Lexer scan(text);
  for (Token tok = scan.NextToken(); !EndsScan(tok); tok = scan.NextToken()) {
    if (isDirective(tok.Type)) {
      last = tok.Pos;
      found = true;
    }
  }
  if (!found) {
    state.SkipWithError("template holds no directive");
    return;
  }
  for (auto _ : state) {
    Lexer l(text);
    Token tok = l.NextTokenReaching(last.StartLine);
    while (!EndsScan(tok) && !tok.Pos.Contains(last.StartLine, last.StartCol)) tok = l.NextToken();
    benchmark::DoNotOptimize(tok);
  }
  // Counts only the bytes before the directive, where the scan stops.
  state.SetBytesProcessed(state.iterations() * offsetOf(text, last.StartLine, last.StartCol));
}

BENCHMARK_CAPTURE(lexWhole, html_heavy, std::string("lexer_html_heavy.mvl"));
BENCHMARK_CAPTURE(lexWhole, code_heavy, std::string("lexer_code_heavy.mvl"));
BENCHMARK_CAPTURE(hoverLastDirective, html_heavy, std::string("lexer_html_heavy.mvl"));
BENCHMARK_CAPTURE(hoverLastDirective, code_heavy, std::string("lexer_code_heavy.mvl"));
// The session benchmark's template: HTML with a realistic share of expressions and directives.
BENCHMARK_CAPTURE(lexWhole, storefront, std::string("../session/storefront.mvl"));
BENCHMARK_CAPTURE(hoverLastDirective, storefront, std::string("../session/storefront.mvl"));

}  // namespace
