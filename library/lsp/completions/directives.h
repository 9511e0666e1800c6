#pragma once

#include <string>
#include <utility>
#include <vector>

#include "library/errors/error.h"
#include "library/lsp/meta.h"

namespace morvella::lsp::completions {

struct Completion {
  std::string Label;          // "@breakIf"
  std::string Insert;         // "breakIf"
  std::string Documentation;  // the directive's Markdown document
};

// Every directive that has a document in `locale`, in no defined order. Any failure other than
// a missing document ends the call with no entries.
std::pair<std::vector<Completion>, Error> GetDirectives(Locale locale);

}  // namespace morvella::lsp::completions
