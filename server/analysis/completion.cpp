/*
 * Offers the directives as snippet completions when the text before the cursor on its line is
 * exactly "@".
 */
#include <cstdint>
#include <utility>

#include "library/lsp/completions/directives.h"
#include "server/analysis/lines.h"
#include "server/analysis/state.h"

namespace morvella::analysis {
std::pair<std::optional<std::vector<protocol::CompletionItem>>, Error> State::Completion(
    const std::string& uri, const protocol::Position& position) {
  // A document never opened is the empty text: one empty line.
  Document* doc = find(uri);
  std::optional<std::string_view> line =
      doc ? doc->Line(position.Line) : LineAt(std::string_view(), position.Line);
  // A line past the last one gives nullopt with a default Error, while an existing line without a
  // match gives an empty list.
  if (!line) return {};
  // substr cuts its count to the line's length, so a column past the end takes the whole line.
  std::string_view textBeforeCursor = line->substr(0, ByteColumn(*line, position.Character));
  // An indented "  @" and a begun "@i" both get the empty list.
  if (textBeforeCursor != "@") return {std::vector<protocol::CompletionItem>{}, Error()};

  auto [directives, err] = lsp::completions::GetDirectives("en");
  if (err) return {std::nullopt, err};
  std::vector<protocol::CompletionItem> items;
  items.reserve(directives.size());
  for (const lsp::completions::Completion& d : directives) {
    protocol::CompletionItem& item = items.emplace_back();
    item.Label = d.Label;
    item.LabelDetails.emplace().Kind = protocol::CIKSnippet;
    item.InsertText = d.Insert;
    item.Documentation = d.Documentation;
  }
  return {std::move(items), Error()};
}

}  // namespace morvella::analysis
