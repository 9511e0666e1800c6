/*
 * Picks the text after a directive's name by one switch on its kind; the results view string
 * literals, so they stay valid for the whole run.
 */
#include "library/lsp/completions/snippets.h"

namespace morvella::lsp::completions {

Snippet SnippetOf(token::TokenType directive) {
  switch (directive) {
    case token::IF:
      return {"(${1:condition})", true};
    case token::ELSE_IF:
    case token::BREAK_IF:
    case token::CONTINUE_IF:
      return {"(${1:condition})", false};
    case token::EACH:
      return {"(${1:item} in ${2:items})", true};
    case token::FOR:
      return {"(${1:i = 0}; ${2:i < len(items)}; ${3:i++})", true};
    case token::INSERT:
      return {"(\"${1:name}\")", true};
    case token::SLOT:
      return {"", true};
    case token::USE:
      return {"(\"${1:layouts/main}\")", false};
    case token::RESERVE:
      return {"(\"${1:name}\")", false};
    case token::COMPONENT:
      // The escaped brace reaches the editor as "\}", so the second place is filled with "{}"; a
      // bare "}" would end it after "{".
      return {"(\"${1:components/name}\", ${2:{\\}})", false};
    case token::DUMP:
      return {"(${1:value})", false};
    default:
      return {};
  }
}

}  // namespace morvella::lsp::completions
