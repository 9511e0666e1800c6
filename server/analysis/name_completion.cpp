/*
 * Offers completions for a name being typed in the quotes of a directive: it walks back from the
 * cursor to the quote, reads the directive before it, then lists the candidates that begin with
 * what is typed. Names for @insert come from the chain of layouts, names for the other two from
 * the workspace's folders and templates. Offsets are bytes until the edit's range is built, which
 * counts UTF-16 units.
 */
#include "server/analysis/name_completion.h"

#include <algorithm>
#include <unordered_set>

#include "library/structure/structure.h"
#include "server/analysis/lines.h"
#include "server/analysis/navigation.h"

namespace morvella::analysis {
namespace {

namespace st = morvella::structure;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isWordByte(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

// Folds ASCII letters alone; other bytes must match exactly, and an empty prefix matches every
// name.
bool startsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(),
                    [](char a, char b) { return lower(a) == lower(b); });
}

// The directive whose first argument's opening quote is at `quote` of `line`: `@use("`, with
// blanks allowed around "(".
std::optional<st::BlockKind> directiveBefore(std::string_view line, size_t quote) {
  size_t i = quote;
  while (i > 0 && (line[i - 1] == ' ' || line[i - 1] == '\t')) --i;
  if (i == 0 || line[i - 1] != '(') return std::nullopt;
  --i;
  while (i > 0 && (line[i - 1] == ' ' || line[i - 1] == '\t')) --i;
  const size_t end = i;
  while (i > 0 && isLetter(line[i - 1])) --i;
  if (i == 0 || line[i - 1] != '@') return std::nullopt;
  const size_t at = i - 1;
  // A word byte or a backslash before the "@" means that no directive starts there, so a@use(" and
  // \@use(" get no completions.
  if (at > 0 && (isWordByte(line[at - 1]) || line[at - 1] == '\\')) return std::nullopt;
  const std::string_view word = line.substr(i, end - i);
  if (word == "use") return st::BlockKind::Use;
  if (word == "component") return st::BlockKind::Component;
  if (word == "insert") return st::BlockKind::Insert;
  return std::nullopt;
}

protocol::EditCompletionItem item(std::string label, protocol::CompletionItemKind kind,
                                  const protocol::Range& typed, std::string sortText) {
  protocol::EditCompletionItem out;
  out.Kind = kind;
  out.LabelDetails.emplace().Kind = kind;
  out.SortText = std::move(sortText);
  out.TextEdit = protocol::TextEdit{typed, label};
  out.Label = std::move(label);
  return out;
}

}  // namespace

std::optional<std::vector<protocol::EditCompletionItem>> NameCompletion(
    const Workspace& ws, const std::string& uri, std::string_view text,
    protocol::Position position) {
  const std::optional<std::string_view> line = LineAt(text, position.Line);
  if (!line) return std::nullopt;
  // ByteColumn counts on past the line's end, so the cursor is held to the line.
  const size_t cursor = std::min<size_t>(ByteColumn(*line, position.Character), line->size());
  // Back from the cursor to the opening quote, over nothing that ends or separates arguments.
  size_t quote = cursor;
  // A closing quote stops the walk as well; directiveBefore then finds no "(" before it, and the
  // completion is refused.
  while (quote > 0 && line->at(quote - 1) != '"' && line->at(quote - 1) != '\'') {
    const char c = line->at(quote - 1);
    if (c == '(' || c == ')' || c == ',') return std::nullopt;
    --quote;
  }
  if (quote == 0) return std::nullopt;
  --quote;
  const std::optional<st::BlockKind> kind = directiveBefore(*line, quote);
  if (!kind) return std::nullopt;

  const std::string_view typed = line->substr(quote + 1, cursor - quote - 1);
  const protocol::Range range{{position.Line, UTF16Column(*line, quote + 1)},
                              {position.Line, UTF16Column(*line, cursor)}};
  std::vector<protocol::EditCompletionItem> out;
  if (*kind == st::BlockKind::Insert) {
    const size_t at = static_cast<size_t>(line->data() - text.data()) + cursor;
    std::unordered_set<std::string_view> filled;
    for (const NameRef& r : ws.NamesOf(uri, text)) {
      // The name at the cursor does not count as filled, or a name typed in full would drop out of
      // its own list.
      if (r.Kind == st::BlockKind::Insert && !(r.Begin <= at && at <= r.End)) filled.insert(r.Name);
    }
    const LayoutChain chain = Layouts(ws, uri, text);
    for (const Reserved& r : chain.All()) {
      if (filled.contains(r.Name) || !startsNoCase(r.Name, typed)) continue;
      protocol::EditCompletionItem& i =
          out.emplace_back(item(std::string(r.Name), protocol::CIKField, range, ""));
      i.LabelDetails->Description = r.Layout->Relative;
    }
    return out;
  }
  const size_t slash = typed.rfind('/');
  // The folder keeps its slash: "cards/he" gives the folder "cards/" and the leaf "he". Without a
  // slash the leaf is all that was typed.
  const std::string_view folder = slash == std::string_view::npos ? "" : typed.substr(0, slash + 1);
  const std::string_view leaf = typed.substr(folder.size());
  for (const NameEntry& e : ws.NamesIn(uri, folder)) {
    if (!startsNoCase(e.Name, leaf)) continue;
    // The label repeats the folder because the edit replaces everything typed since the quote.
    std::string label = std::string(folder) + e.Name + (e.Folder ? "/" : "");
    // The leading digit puts folders before templates when items are sorted by this text.
    std::string sortText = (e.Folder ? "0" : "1") + label;
    out.push_back(item(std::move(label), e.Folder ? protocol::CIKFolder : protocol::CIKFile, range,
                       std::move(sortText)));
  }
  return out;
}

}  // namespace morvella::analysis
