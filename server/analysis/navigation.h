#pragma once

// What a template's names lead to: go-to, links, hovers and problems across templates.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/structure/structure.h"
#include "server/analysis/workspace.h"
#include "server/lsp/diagnostics.h"
#include "server/lsp/hover.h"
#include "server/lsp/navigation.h"

namespace morvella::analysis {

// A place reserved along a template's layouts.
struct Reserved {
  std::string_view Name;
  const Template* Layout;  // the layout that reserves it, in the chain, valid while it lives
  size_t Begin = 0;        // its name in the layout's text
  size_t End = 0;
};

// The layouts that a template's @use leads through, each one's @use to the next, nearest first;
// and whether the chain is known to its end (every layout found and read).
struct LayoutChain {
  std::vector<Template> Layouts;
  std::vector<std::vector<NameRef>> Names;  // each layout's
  bool Whole = false;

  // The first place of `name` reserved along the chain.
  std::optional<Reserved> Find(std::string_view name) const;
  // Every place reserved along it, the nearest layout's first; a name reserved twice once.
  std::vector<Reserved> All() const;
};
LayoutChain Layouts(const Workspace& ws, const std::string& uri, std::string_view text);

// Where the name under the cursor leads: a @use's or @component's template, an @insert's
// @reserve along the layouts, a @reserve's @inserts in the open templates that fill it.
std::optional<std::vector<protocol::Location>> Definition(const Workspace& ws,
                                                          const std::string& uri,
                                                          std::string_view text,
                                                          protocol::Position position);

// The names of @use and @component that lead to a template, as links to it.
std::vector<protocol::DocumentLink> Links(const Workspace& ws, const std::string& uri,
                                          std::string_view text);

// On the name of a @use or @component that leads to a template: its path from the root and the
// places it reserves; nullopt elsewhere.
std::optional<protocol::HoverResult> NameHover(const Workspace& ws, const std::string& uri,
                                               std::string_view text, protocol::Position position);

// A @use or @component naming no template (with the nearest name there is), and an @insert of a
// place that the layouts do not reserve.
std::vector<protocol::Diagnostic> NameProblems(const Workspace& ws, const std::string& uri,
                                               std::string_view text);

// The byte offset of an editor's position in `text`; nullopt past the last line.
std::optional<size_t> OffsetOf(std::string_view text, protocol::Position position);

// Byte offsets of a text as an editor's positions, in UTF-16 units.
class Places {
 public:
  explicit Places(std::string_view text);
  protocol::Position At(size_t offset) const;
  protocol::Range Span(size_t begin, size_t end) const { return {At(begin), At(end)}; }

 private:
  std::string_view text;
  std::vector<size_t> starts;
};

// The fewest one-byte insertions, deletions and replacements that make `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace morvella::analysis
