#include <cstdint>
#include <utility>

#include "library/kernels/newlines.h"
#include "library/lsp/completions/directives.h"
#include "server/analysis/state.h"

namespace morvella::analysis {
namespace {

protocol::CompletionResponse completionResponse(
    int64_t id, std::optional<std::vector<protocol::CompletionItem>> items) {
  auto r = protocol::NewResponse<protocol::CompletionResponse>(id);
  r.Result = std::move(items);
  return r;
}

// Where the search for line `n` may start, and how many newlines lie before that: whole kilobytes
// whose newlines do not reach line `n` are passed over. A completion comes with every keystroke and
// lines are short, so newlines are counted a block at a time rather than searched one by one.
std::pair<size_t, uint64_t> skipLines(std::string_view text, uint64_t n) {
  static constexpr size_t chunk = 1024;
  size_t at = 0;
  uint64_t line = 0;
  for (; at + chunk <= text.size(); at += chunk) {
    const uint64_t found = kernels::countNewlines(text, at, at + chunk).count;
    if (line + found >= n) break;
    line += found;
  }
  return {at, line};
}

// Line `n` of the text, split at "\n" (which belongs to no line), or nullopt past the last line.
std::optional<std::string_view> lineAt(std::string_view text, uint64_t n) {
  // Where fewer than `n` newlines were passed, the search below sets `start` before it is read.
  auto [start, line] = skipLines(text, n);
  for (uint64_t i = line; i < n; ++i) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return std::nullopt;
    start = nl + 1;
  }
  std::string_view rest = text.substr(start);
  return rest.substr(0, rest.find('\n'));
}

}  // namespace

std::pair<protocol::CompletionResponse, Error> State::Completion(
    int64_t id, const std::string& uri, const protocol::Position& position) const {
  std::optional<std::string_view> line = lineAt(text(uri), position.Line);
  if (!line) return {completionResponse(id, std::nullopt), Error()};
  std::string_view textBeforeCursor = line->substr(0, position.Character);
  if (textBeforeCursor != "@")
    return {completionResponse(id, std::vector<protocol::CompletionItem>{}), Error()};

  auto [directives, err] = lsp::completions::GetDirectives("en");
  if (err) return {protocol::CompletionResponse{}, err};
  std::vector<protocol::CompletionItem> items;
  items.reserve(directives.size());
  for (const lsp::completions::Completion& d : directives) {
    protocol::CompletionItem& item = items.emplace_back();
    item.Label = d.Label;
    item.LabelDetails.emplace().Kind = protocol::CIKSnippet;
    item.InsertText = d.Insert;
    item.Documentation = d.Documentation;
  }
  return {completionResponse(id, std::move(items)), Error()};
}

}  // namespace morvella::analysis
