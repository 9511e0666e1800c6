/*
 * Builds the completion list in one pass over the directive table, asking GetTokenMeta for each
 * directive's document.
 */
#include "library/lsp/completions/directives.h"

#include "library/token/token.h"

namespace morvella::lsp::completions {

std::pair<std::vector<Completion>, Error> GetDirectives(Locale locale) {
  std::vector<Completion> completions;
  completions.reserve(token::Directives().size());
  for (const token::Directive& dir : token::Directives()) {
    auto [doc, err] = GetTokenMeta(dir.Type, locale);
    // A directive without a document is simply not offered.
    if (err.Is(ErrNoMetadataFound)) continue;
    // An invalid locale ends up here at the first directive; entries gathered before a failure are
    // dropped.
    if (err) return {{}, err};
    completions.push_back({dir.Text, dir.Text.substr(1), doc, dir.Type});
  }
  return {std::move(completions), Error()};
}

}  // namespace morvella::lsp::completions
