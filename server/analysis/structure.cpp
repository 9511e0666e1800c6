#include "server/analysis/structure.h"

#include <algorithm>

#include "library/structure/structure.h"
#include "server/analysis/lines.h"

namespace morvella::analysis {
namespace {

namespace st = morvella::structure;

// An outline this deep is past reading; deeper blocks stand beside the last ones shown, so that
// no text nests the answer (and the code that writes it) without bound.
constexpr size_t maxOutlineDepth = 64;

protocol::Position position(const LineStarts& lines, st::Point p) {
  return {p.Line, UTF16Column(lines.Line(p.Line), p.Col)};
}

protocol::Range range(const LineStarts& lines, const st::Range& r) {
  return {position(lines, r.Start), position(lines, r.End)};
}

protocol::SymbolKind symbolKind(st::BlockKind kind) {
  switch (kind) {
    case st::BlockKind::Use:
      return protocol::SKFile;
    case st::BlockKind::Reserve:
    case st::BlockKind::Insert:
      return protocol::SKKey;
    case st::BlockKind::Component:
      return protocol::SKModule;
    case st::BlockKind::Slot:
      return protocol::SKField;
    case st::BlockKind::Each:
    case st::BlockKind::For:
      return protocol::SKArray;
    case st::BlockKind::If:
      return protocol::SKBoolean;
  }
  return protocol::SKKey;
}

}  // namespace

std::vector<protocol::Diagnostic> Problems(std::string_view text) {
  const st::Structure s = st::Parse(text);
  std::vector<protocol::Diagnostic> out;
  if (s.Problems.empty()) return out;
  const LineStarts lines(text);
  out.reserve(s.Problems.size());
  for (const st::Problem& p : s.Problems) {
    out.push_back({range(lines, p.Where),
                   p.Level == st::Severity::Error ? protocol::DSError : protocol::DSWarning,
                   "morvella", p.Message});
  }
  return out;
}

std::vector<protocol::DocumentSymbol> Outline(std::string_view text) {
  const st::Structure s = st::Parse(text);
  const LineStarts lines(text);
  // Blocks come after the block around them, so each one's place in the outline is known when
  // it comes: the path of child indices from the top down to it.
  std::vector<protocol::DocumentSymbol> top;
  std::vector<std::vector<size_t>> paths(s.Blocks.size());
  for (size_t b = 0; b < s.Blocks.size(); ++b) {
    const st::Block& block = s.Blocks[b];
    std::vector<size_t> path;
    if (block.Parent != st::NoBlock) path = paths[block.Parent];
    if (path.size() >= maxOutlineDepth) path.pop_back();
    std::vector<protocol::DocumentSymbol>* siblings = &top;
    for (size_t i : path) siblings = &(*siblings)[i].Children;
    protocol::DocumentSymbol& symbol = siblings->emplace_back();
    symbol.Name = st::Name(block, text);
    symbol.Kind = symbolKind(block.Kind);
    symbol.SelectionRange = range(lines, block.Opener);
    symbol.Range =
        block.Closed ? protocol::Range{symbol.SelectionRange.Start, position(lines, block.End.End)}
                     : symbol.SelectionRange;
    path.push_back(siblings->size() - 1);
    paths[b] = std::move(path);
  }
  return top;
}

std::vector<protocol::FoldingRange> Folds(std::string_view text) {
  const st::Structure s = st::Parse(text);
  std::vector<protocol::FoldingRange> out;
  // A fold hides the lines after its first up to the one before `endLine`, which stays in sight
  // as the closer of what folds.
  const auto fold = [&](uint64_t startLine, uint64_t endLine, std::string kind = {}) {
    if (endLine > startLine + 1) out.push_back({startLine, endLine - 1, std::move(kind)});
  };
  // Each closed block folds by sections: from its opener, or a branch, to the next branch or its
  // @end. Branches come in the order of the text.
  std::vector<uint64_t> sectionStart(s.Blocks.size());
  for (size_t b = 0; b < s.Blocks.size(); ++b) sectionStart[b] = s.Blocks[b].Opener.Start.Line;
  for (const st::Branch& branch : s.Branches) {
    if (branch.Block == st::NoBlock || !s.Blocks[branch.Block].Closed) continue;
    fold(sectionStart[branch.Block], branch.Directive.Start.Line);
    sectionStart[branch.Block] = branch.Directive.Start.Line;
  }
  for (size_t b = 0; b < s.Blocks.size(); ++b) {
    const st::Block& block = s.Blocks[b];
    if (block.HasBody && block.Closed) fold(sectionStart[b], block.End.Start.Line);
  }
  for (const st::Range& element : s.Elements) fold(element.Start.Line, element.End.Line);
  for (const st::Range& comment : s.Comments) {
    // A comment has no closer of its own on a line to keep: its last line folds too.
    fold(comment.Start.Line, comment.End.Line + 1, "comment");
  }
  std::ranges::sort(out, {}, [](const protocol::FoldingRange& f) { return f.StartLine; });
  return out;
}

}  // namespace morvella::analysis
