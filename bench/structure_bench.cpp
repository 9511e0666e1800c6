// The structure pass over a 4 MiB page beside the lexer's own pass over it, and what the
// structure it builds holds.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "library/lexer/lexer.h"
#include "library/structure/structure.h"

namespace {

using morvella::lexer::EndsScan;
using morvella::lexer::Lexer;
namespace structure = morvella::structure;

// The session's storefront page, repeated to 4 MiB.
const std::string& page() {
  static const std::string text = [] {
    std::ifstream in(MORVELLA_BENCH_STOREFRONT, std::ios::binary);
    std::ostringstream one;
    one << in.rdbuf();
    std::string whole;
    if (one.str().empty()) return whole;
    while (whole.size() < (size_t{4} << 20)) whole += one.str();
    return whole;
  }();
  return text;
}

void lexPage(benchmark::State& state) {
  const std::string& text = page();
  if (text.empty()) {
    state.SkipWithError("template not found");
    return;
  }
  for (auto _ : state) {
    Lexer l(text);
    morvella::token::Token tok = l.NextToken();
    while (!EndsScan(tok)) tok = l.NextToken();
    benchmark::DoNotOptimize(tok);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void structurePage(benchmark::State& state) {
  const std::string& text = page();
  if (text.empty()) {
    state.SkipWithError("template not found");
    return;
  }
  structure::Structure s;
  for (auto _ : state) {
    s = structure::Parse(text);
    benchmark::DoNotOptimize(s);
  }
  if (!s.Problems.empty()) state.SkipWithError("the page has problems");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  // The bytes the structure holds, by what it holds: per block and per byte of the page.
  const size_t held = s.Blocks.size() * sizeof(structure::Block) +
                      s.Branches.size() * sizeof(structure::Branch) +
                      (s.Elements.size() + s.Comments.size()) * sizeof(structure::Range);
  state.counters["blocks"] = static_cast<double>(s.Blocks.size());
  state.counters["bytes_per_block"] =
      static_cast<double>(held) / static_cast<double>(s.Blocks.size());
  state.counters["bytes_per_page_byte"] =
      static_cast<double>(held) / static_cast<double>(text.size());
}

BENCHMARK(lexPage)->Unit(benchmark::kMillisecond);
BENCHMARK(structurePage)->Unit(benchmark::kMillisecond);

}  // namespace
