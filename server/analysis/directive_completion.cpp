#include <string>
#include <utility>

#include "library/lsp/completions/directives.h"
#include "library/lsp/completions/snippets.h"
#include "server/analysis/lines.h"
#include "server/analysis/state.h"

namespace morvella::analysis {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a directive may begin at the "@" at byte `at` of `before`, by what stands before it: the
// line's start, a blank, ">" or "}}". Not after the escaping "\", and not right after a word (an
// e-mail address) or anything else.
bool mayBeginAfter(std::string_view before, size_t at) {
  if (at == 0) return true;
  const char c = before[at - 1];
  return c == ' ' || c == '\t' || c == '>' || (c == '}' && at >= 2 && before[at - 2] == '}');
}

bool isDirective(token::TokenType type) {
  for (const token::Directive& d : token::Directives()) {
    if (d.Type == type) return true;
  }
  return false;
}

// Blanks as wide as `prefix`, its tabs kept, so that a line indented by them starts under the
// character after it: a character beyond ASCII is one column, as editors show it.
std::string blanksUnder(std::string_view prefix) {
  std::string out;
  for (char c : prefix) {
    if (c == '\t') {
      out += '\t';
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      out += ' ';
    }
  }
  return out;
}

// The directive's snippet: its name, the places of its arguments, and for a block its body one
// step in and its @end under the directive's "@".
std::string snippetText(const lsp::completions::Completion& d, std::string_view prefix) {
  const lsp::completions::Snippet snippet = lsp::completions::SnippetOf(d.Type);
  std::string text(d.Label);
  text += snippet.Arguments;
  if (snippet.OpensBlock) {
    const std::string under = blanksUnder(prefix);
    const std::string step = prefix.find('\t') != std::string_view::npos ? "\t" : "    ";
    text += "\n" + under + step + "$0\n" + under + "@end";
  }
  return text;
}

}  // namespace

std::optional<std::vector<protocol::EditCompletionItem>> State::DirectiveCompletion(
    const std::string& uri, const protocol::Position& position, bool snippets) {
  Document* doc = find(uri);
  // A document never opened is the empty text: one empty line, where nothing is typed.
  const std::optional<std::string_view> line =
      doc ? doc->Line(position.Line) : LineAt(std::string_view(), position.Line);
  if (!line) return std::nullopt;
  std::vector<protocol::EditCompletionItem> items;
  const size_t column = std::min<uint64_t>(ByteColumn(*line, position.Character), line->size());
  const std::string_view before = line->substr(0, column);
  size_t at = before.size();
  while (at > 0 && isLetter(before[at - 1])) --at;
  if (at == 0 || before[at - 1] != '@') return items;
  --at;
  if (!mayBeginAfter(before, at)) return items;
  // The "@" must stand in HTML text, not in an expression or a comment: the lexer reads it as
  // text, or as the directive it begins.
  const uint64_t atUnits = UTF16Column(*line, at);
  const std::optional<token::TokenType> kind = doc->TokenAt(position.Line, atUnits);
  if (!kind || (*kind != token::HTML && !isDirective(*kind))) return items;

  auto [directives, err] = lsp::completions::GetDirectives("en");
  if (err) return items;
  const std::string_view typed = before.substr(at);
  const protocol::Range replaced{{position.Line, atUnits},
                                 {position.Line, UTF16Column(*line, column)}};
  for (const lsp::completions::Completion& d : directives) {
    if (!d.Label.starts_with(typed)) continue;
    protocol::EditCompletionItem& item = items.emplace_back();
    item.Label = d.Label;
    item.Kind = protocol::CIKSnippet;
    item.LabelDetails.emplace().Kind = protocol::CIKSnippet;
    item.Documentation = protocol::MarkupContent{"markdown", std::string(d.Documentation)};
    if (snippets) {
      std::string text = snippetText(d, before.substr(0, at));
      item.InsertTextFormat = protocol::ITFSnippet;
      if (text.find('\n') != std::string::npos) item.InsertTextMode = protocol::ITMAsIs;
      item.TextEdit = protocol::TextEdit{replaced, std::move(text)};
    } else {
      item.TextEdit = protocol::TextEdit{replaced, std::string(d.Label)};
    }
  }
  return items;
}

}  // namespace morvella::analysis
