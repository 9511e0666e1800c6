/*
 * Follows the quoted names in templates to what they stand for, to serve definitions, links,
 * hovers and warnings. An editor position becomes a byte offset, the offset picks one of the
 * parsed names, and the workspace resolves it to a template; the name of an @insert is looked up
 * along the chain of layouts instead. Byte spans turn back into editor ranges through Places.
 * Names are views of a text and a Reserved points into its chain, so text and chain must outlive
 * them.
 */
#include "server/analysis/navigation.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "server/analysis/lines.h"

namespace morvella::analysis {
namespace {

namespace st = morvella::structure;

// A chain of layouts longer than this is taken for a loop.
constexpr size_t maxChain = 32;
// A misspelt name is compared with at most this many names.
constexpr size_t maxSuggestions = 5000;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Accepts an argument only when it is one quoted literal, blanks around it aside. Begin and End
// leave the quotes out: with "nav" quoted at bytes [5, 10), they are 6 and 9.
std::optional<NameRef> quoted(const st::Block& b, std::string_view text) {
  size_t begin = b.NameBegin;
  size_t end = std::min<size_t>(b.NameEnd, text.size());
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  // A lone quote would pass below as both the opening and the closing one, and the length of the
  // name would wrap around.
  if (end - begin < 2) return std::nullopt;
  const char quote = text[begin];
  if ((quote != '"' && quote != '\'') || text[end - 1] != quote) return std::nullopt;
  const std::string_view name = text.substr(begin + 1, end - begin - 2);
  // The same quote inside means more than one literal, as in "a" + "b", which is no plain name.
  if (name.find(quote) != std::string_view::npos) return std::nullopt;
  return NameRef{b.Kind, name, begin + 1, end - 1};
}

bool names(st::BlockKind kind) {
  return kind == st::BlockKind::Use || kind == st::BlockKind::Component ||
         kind == st::BlockKind::Insert || kind == st::BlockKind::Reserve;
}

// The name whose quotes hold `offset`, the quotes included.
const NameRef* under(const std::vector<NameRef>& refs, size_t offset) {
  for (const NameRef& r : refs) {
    // With Begin 6 and End 9 this takes offsets 5 to 10, from before the opening quote to just
    // after the closing one.
    if (offset + 1 >= r.Begin && offset <= r.End + 1) return &r;
  }
  return nullptr;
}

// Only the first @use of a template decides its layout; later ones do not extend the chain.
std::optional<std::string_view> firstUse(const std::vector<NameRef>& refs) {
  for (const NameRef& r : refs) {
    if (r.Kind == st::BlockKind::Use) return r.Name;
  }
  return std::nullopt;
}

// The offsets count in the text of `t`, not in that of the document the request came from.
protocol::Location locate(const Template& t, size_t begin, size_t end) {
  if (!t.Text) return {t.URI, {}};
  return {t.URI, Places(*t.Text).Span(begin, end)};
}

// The nearest of `candidates` to `name`, when it is near enough to be what was meant.
std::optional<std::string> nearest(std::string_view name,
                                   const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  // The limit grows with the name: 5 bytes allow 2 edits, 12 bytes allow 4. One is added because a
  // candidate has to be strictly nearer, which also lets the first of several equally near ones
  // win.
  size_t bestDistance = std::max<size_t>(2, name.size() / 3) + 1;
  for (const std::string& c : candidates) {
    const size_t d = EditDistance(name, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

std::vector<std::string> reservedNames(const LayoutChain& chain) {
  std::vector<std::string> out;
  for (const Reserved& r : chain.All()) out.emplace_back(r.Name);
  return out;
}

}  // namespace

std::vector<NameRef> NameRefs(std::string_view text) {
  std::vector<NameRef> out;
  for (const st::Block& b : st::Parse(text).Blocks) {
    if (!names(b.Kind)) continue;
    if (std::optional<NameRef> r = quoted(b, text)) out.push_back(*r);
  }
  return out;
}

// Searches from the template's own layout outwards, so the nearest layout that reserves the name
// wins. The result points into this chain and is good only while its layouts stay in place.
std::optional<Reserved> LayoutChain::Find(std::string_view name) const {
  for (size_t i = 0; i < Layouts.size(); ++i) {
    for (const NameRef& r : Names[i]) {
      if (r.Kind == st::BlockKind::Reserve && r.Name == name) {
        return Reserved{r.Name, &Layouts[i], r.Begin, r.End};
      }
    }
  }
  return std::nullopt;
}

std::vector<Reserved> LayoutChain::All() const {
  std::vector<Reserved> out;
  std::unordered_set<std::string_view> seen;
  for (size_t i = 0; i < Layouts.size(); ++i) {
    for (const NameRef& r : Names[i]) {
      // A name reserved again farther out is left out, so this list and Find agree on which layout
      // holds it.
      if (r.Kind == st::BlockKind::Reserve && seen.insert(r.Name).second) {
        out.push_back({r.Name, &Layouts[i], r.Begin, r.End});
      }
    }
  }
  return out;
}

// Follows @use from layout to layout, nearest first, keeping Names[i] the names of Layouts[i].
// Whole stays false when a layout cannot be resolved or has no text, so callers can tell a
// finished chain from one cut short.
LayoutChain Layouts(const Workspace& ws, const std::string& uri, std::string_view text) {
  LayoutChain chain;
  std::optional<std::string_view> use = firstUse(ws.NamesOf(uri, text));
  std::string from = uri;
  std::unordered_set<std::string> seen;
  while (use) {
    std::optional<Template> layout = ws.Resolve(from, *use);
    // A loop ends the chain where it comes back; a layout lost or unread leaves it unknown.
    if (!layout || !layout->Text) return chain;
    // The starting template is not in `seen`: if a uses b and b uses a, the chain is b, a, and it
    // ends when b comes back.
    if (!seen.insert(layout->Path).second || chain.Layouts.size() >= maxChain) break;
    // The next @use is resolved from the layout that writes it, not from the template the chain
    // began with.
    from = layout->URI;
    chain.Names.push_back(ws.NamesOf(layout->URI, *layout->Text));
    chain.Layouts.push_back(std::move(*layout));
    use = firstUse(chain.Names.back());
  }
  chain.Whole = true;
  return chain;
}

std::optional<std::vector<protocol::Location>> Definition(const Workspace& ws,
                                                          const std::string& uri,
                                                          std::string_view text,
                                                          protocol::Position position) {
  const std::optional<size_t> offset = OffsetOf(text, position);
  if (!offset) return std::nullopt;
  const std::vector<NameRef> refs = ws.NamesOf(uri, text);
  const NameRef* ref = under(refs, *offset);
  if (!ref) return std::nullopt;
  std::vector<protocol::Location> out;
  switch (ref->Kind) {
    case st::BlockKind::Use:
    case st::BlockKind::Component:
      // The default range points at the template as a whole rather than at a place in it.
      if (std::optional<Template> t = ws.Resolve(uri, ref->Name)) out.push_back({t->URI, {}});
      break;
    case st::BlockKind::Insert: {
      const LayoutChain chain = Layouts(ws, uri, text);
      if (std::optional<Reserved> r = chain.Find(ref->Name)) {
        out.push_back(locate(*r->Layout, r->Begin, r->End));
      }
      break;
    }
    case st::BlockKind::Reserve: {
      // The open templates whose @insert of this name the layouts lead here.
      const size_t begin = ref->Begin;
      for (const std::string& other : ws.OpenURIs()) {
        if (other == uri) continue;
        const std::string_view otherText = ws.OpenText(other);
        std::vector<NameRef> inserts;
        for (const NameRef& r : ws.NamesOf(other, otherText)) {
          if (r.Kind == st::BlockKind::Insert && r.Name == ref->Name) inserts.push_back(r);
        }
        // Templates without such an @insert are passed over before their chain is built, which
        // would resolve and read every layout.
        if (inserts.empty()) continue;
        const LayoutChain chain = Layouts(ws, other, otherText);
        const std::optional<Reserved> r = chain.Find(ref->Name);
        // A nearer layout may reserve the same name, and one layout may reserve it twice, so both
        // the document and the offset must match. The offsets compare only if `text` is what the
        // workspace resolves for `uri`.
        if (!r || r->Layout->URI != uri || r->Begin != begin) continue;
        const Places places(otherText);
        for (const NameRef& i : inserts) out.push_back({other, places.Span(i.Begin, i.End)});
      }
      break;
    }
    default:
      break;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<protocol::DocumentLink> Links(const Workspace& ws, const std::string& uri,
                                          std::string_view text) {
  std::vector<protocol::DocumentLink> out;
  // Built once for all links, so that each span is a binary search and not a new pass over the
  // text.
  const Places places(text);
  for (const NameRef& r : ws.NamesOf(uri, text)) {
    if (r.Kind != st::BlockKind::Use && r.Kind != st::BlockKind::Component) continue;
    // A name that resolves to nothing gets no link here; NameProblems reports it.
    if (std::optional<Template> t = ws.Resolve(uri, r.Name)) {
      out.push_back({places.Span(r.Begin, r.End), t->URI});
    }
  }
  return out;
}

std::optional<protocol::HoverResult> NameHover(const Workspace& ws, const std::string& uri,
                                               std::string_view text, protocol::Position position) {
  const std::optional<size_t> offset = OffsetOf(text, position);
  if (!offset) return std::nullopt;
  const std::vector<NameRef> refs = ws.NamesOf(uri, text);
  const NameRef* ref = under(refs, *offset);
  if (!ref || (ref->Kind != st::BlockKind::Use && ref->Kind != st::BlockKind::Component)) {
    return std::nullopt;
  }
  std::optional<Template> t = ws.Resolve(uri, ref->Name);
  if (!t) return std::nullopt;
  std::string contents = "`" + t->Relative + "`";
  if (t->Text) {
    const std::string layoutURI = t->URI;
    const std::string_view layoutText = *t->Text;
    LayoutChain chain = Layouts(ws, layoutURI, layoutText);
    // The template goes before its own layouts, so what it reserves itself is listed first. Both
    // vectors must shift together, and before All is called, since it pairs them by index and
    // points into Layouts.
    chain.Names.insert(chain.Names.begin(), ws.NamesOf(layoutURI, layoutText));
    chain.Layouts.insert(chain.Layouts.begin(), std::move(*t));
    const std::vector<Reserved> reserved = chain.All();
    if (!reserved.empty()) {
      contents += "\n\nReserves:";
      for (const Reserved& r : reserved) {
        contents += " `";
        contents += r.Name;
        contents += "`";
        if (&r != &reserved.back()) contents += ",";
      }
    }
  } else {
    contents += "\n\nNot read: larger than 16 MiB.";
  }
  return protocol::HoverResult{std::move(contents)};
}

std::vector<protocol::Diagnostic> NameProblems(const Workspace& ws, const std::string& uri,
                                               std::string_view text) {
  std::vector<protocol::Diagnostic> out;
  if (!ws.Searches(uri)) return out;
  const std::vector<NameRef> refs = ws.NamesOf(uri, text);
  if (refs.empty()) return out;
  const Places places(text);
  // Built at the first @insert and shared by the rest; a template without one never pays for it.
  std::optional<LayoutChain> chain;
  for (const NameRef& r : refs) {
    std::string message;
    if (r.Kind == st::BlockKind::Use || r.Kind == st::BlockKind::Component) {
      if (ws.Resolve(uri, r.Name)) continue;
      message = "No template \"" + std::string(r.Name) + "\" is found";
      if (!ValidName(r.Name)) {
        message +=
            ": a template's name is a path inside the workspace, with no \"..\", drive or "
            "leading \"/\".";
      } else {
        // The depth is the number of parts in the name: "a/b/c" has two slashes and gives 3.
        const size_t depth = std::ranges::count(r.Name, '/') + 1;
        const std::optional<std::string> meant =
            nearest(r.Name, ws.AllNames(uri, depth, maxSuggestions));
        message += meant ? ": did you mean \"" + *meant + "\"?" : ".";
      }
    } else if (r.Kind == st::BlockKind::Insert) {
      if (!chain) chain = Layouts(ws, uri, text);
      // Stays silent unless the whole chain is known, because a layout that could not be read may
      // reserve the name. Without any layout there is nothing to compare with.
      if (!chain->Whole || chain->Layouts.empty() || chain->Find(r.Name)) continue;
      message = "The layout \"" + chain->Layouts.front().Relative + "\" reserves no \"" +
                std::string(r.Name) + "\"";
      const std::optional<std::string> meant = nearest(r.Name, reservedNames(*chain));
      message += meant ? ": did you mean \"" + *meant + "\"?" : ".";
    } else {
      continue;
    }
    out.push_back({places.Span(r.Begin, r.End), protocol::DSWarning, "morvella", message});
  }
  return out;
}

std::optional<size_t> OffsetOf(std::string_view text, protocol::Position position) {
  const std::optional<std::string_view> line = LineAt(text, position.Line);
  if (!line) return std::nullopt;
  const size_t column = std::min<size_t>(ByteColumn(*line, position.Character), line->size());
  return static_cast<size_t>(line->data() - text.data()) + column;
}

// Each search resumes just after the newline found, so "ab\n" has starts 0 and 3, the last line
// being empty.
Places::Places(std::string_view text) : text(text), starts{0} {
  for (const char *p = text.data(), *end = text.data() + text.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr;) {
    ++p;
    starts.push_back(static_cast<size_t>(p - text.data()));
  }
}

protocol::Position Places::At(size_t offset) const {
  const size_t line =
      static_cast<size_t>(std::ranges::upper_bound(starts, offset) - starts.begin()) - 1;
  const size_t start = starts[line];
  const size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
  return {line, UTF16Column(text.substr(start, end - start), offset - start)};
}

// Counts the single-byte insertions, removals and replacements that turn `a` into `b`, keeping one
// row of the table instead of all. Swapped letters cost two: "nav" and "nva" are 2 apart.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, as the next column needs it as its diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace morvella::analysis
