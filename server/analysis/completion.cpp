#include "library/lsp/completions/directives.h"
#include "server/analysis/state.h"

namespace morvella::analysis {
namespace {

protocol::CompletionResponse completionResponse(
    int64_t id, std::optional<std::vector<protocol::CompletionItem>> items) {
  protocol::CompletionResponse r;
  r.RPC = "2.0";
  r.ID = id;
  r.Result = std::move(items);
  return r;
}

// Line `n` of the text, split at "\n" (which belongs to no line), or nullopt past the last line.
std::optional<std::string_view> lineAt(std::string_view text, uint64_t n) {
  size_t start = 0;
  for (uint64_t i = 0; i < n; ++i) {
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
  for (lsp::completions::Completion& d : directives) {
    protocol::CompletionItem item;
    item.Label = std::move(d.Label);
    item.LabelDetails.emplace().Kind = protocol::CIKSnippet;
    item.InsertText = std::move(d.Insert);
    item.Documentation = std::move(d.Documentation);
    items.push_back(std::move(item));
  }
  return {completionResponse(id, std::move(items)), Error()};
}

}  // namespace morvella::analysis
