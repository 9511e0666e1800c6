#include "server/analysis/document.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "server/analysis/lines.h"

namespace morvella::analysis {
namespace {

// A state is saved after the first token that ends this many bytes past the last one saved: a
// hover then lexes about a kilobyte at most, beyond the token under it.
constexpr size_t savedEvery = 1024;

// How far past a token's end its rule may read to find that end (a directive's name, at most 16
// bytes, is the longest look ahead): an edit this close after a state may change it.
constexpr size_t lookahead = 64;

// How many leading bytes `a` and `b` share, compared a block at a time.
size_t commonPrefix(std::string_view a, std::string_view b) {
  static constexpr size_t block = 4096;
  const size_t n = std::min(a.size(), b.size());
  size_t at = 0;
  while (at + block <= n && std::memcmp(a.data() + at, b.data() + at, block) == 0) at += block;
  while (at < n && a[at] == b[at]) at++;
  return at;
}

// How many trailing bytes `a` and `b` share, within their last `limit` bytes.
size_t commonSuffix(std::string_view a, std::string_view b, size_t limit) {
  static constexpr size_t block = 4096;
  size_t n = 0;
  while (n + block <= limit && std::memcmp(a.data() + a.size() - n - block,
                                           b.data() + b.size() - n - block, block) == 0) {
    n += block;
  }
  while (n < limit && a[a.size() - n - 1] == b[b.size() - n - 1]) n++;
  return n;
}

}  // namespace

Document::Document(DocumentText text) : text(std::move(text)) { reset(); }

void Document::reset() {
  const std::string_view t = text.view();
  lineStarts.assign(1, 0);
  for (size_t nl = t.find('\n'); nl != std::string_view::npos; nl = t.find('\n', nl + 1)) {
    lineStarts.push_back(nl + 1);
  }
  shiftFrom = lineStarts.size();
  shift = 0;
  saved.assign(1, Saved{0, lexer::Lexer::Mode{}});
}

// An editor that sends whole texts mostly changes a few bytes of them: only those are copied, and
// what was found of the rest stays. A text that shares less than half of itself with the old one
// takes its place.
DocumentText Document::Replace(DocumentText replacement) {
  const std::string_view old = text.view();
  const std::string_view now = replacement.view();
  const size_t prefix = commonPrefix(old, now);
  const size_t suffix = commonSuffix(old, now, std::min(old.size(), now.size()) - prefix);
  if (prefix + suffix < now.size() / 2) {
    std::swap(text, replacement);
    reset();
    return replacement;
  }
  replace(prefix, old.size() - suffix, now.substr(prefix, now.size() - prefix - suffix));
  return replacement;
}

DocumentText Document::Take() {
  DocumentText out;
  std::swap(out, text);
  reset();
  return out;
}

void Document::Edit(const protocol::Range& range, std::string_view bytes) {
  size_t from = offsetOf(range.Start);
  size_t to = offsetOf(range.End);
  if (to < from) std::swap(from, to);
  replace(from, to, bytes);
}

void Document::replace(size_t from, size_t to, std::string_view bytes) {
  // Unsigned, so that adding it moves a place back when the text shrinks.
  const size_t delta = bytes.size() - (to - from);

  // The lines that began inside the replaced bytes go, those of the new bytes come, and the later
  // ones move.
  const size_t first = linesUpTo(from);
  const size_t last = linesUpTo(to);
  moveShift(last);
  shift += delta;
  std::vector<size_t> added;
  for (size_t nl = bytes.find('\n'); nl != std::string_view::npos; nl = bytes.find('\n', nl + 1)) {
    added.push_back(from + nl + 1);
  }
  const auto at = lineStarts.begin() + static_cast<std::ptrdiff_t>(first);
  lineStarts.insert(lineStarts.erase(at, at + static_cast<std::ptrdiff_t>(last - first)),
                    added.begin(), added.end());
  shiftFrom = first + added.size();

  // States well before the edit hold; those near it go; later ones move with their bytes, and the
  // first of them is checked before any is used.
  const auto held = std::partition_point(saved.begin() + 1, saved.end(),
                                         [&](const Saved& s) { return s.at + lookahead <= from; });
  const auto moved = std::partition_point(held, saved.end(),
                                          [&](const Saved& s) { return s.at < to + lookahead; });
  for (auto it = moved; it != saved.end(); ++it) it->at += delta;
  if (moved != saved.end()) moved->unchecked = true;
  saved.erase(held, moved);

  text.Replace(from, to, bytes);
}

size_t Document::offsetOf(const protocol::Position& p) {
  const std::optional<std::string_view> line = Line(p.Line);
  if (!line) return text.size();
  // A "\r" before the "\n" belongs to the line's end, as the editor counts it.
  const bool crlf = !line->empty() && line->back() == '\r' && p.Line + 1 < lineStarts.size();
  const std::string_view content = line->substr(0, line->size() - (crlf ? 1 : 0));
  return lineStart(p.Line) + std::min<uint64_t>(ByteColumn(content, p.Character), content.size());
}

std::optional<std::string_view> Document::Line(uint64_t n) {
  if (n >= lineStarts.size()) return std::nullopt;
  const size_t start = lineStart(n);
  const size_t end = n + 1 < lineStarts.size() ? lineStart(n + 1) - 1 : text.size();
  return text.span(start, end);
}

size_t Document::linesUpTo(size_t at) const {
  size_t low = 0;
  size_t high = lineStarts.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (lineStart(mid) <= at) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

void Document::moveShift(size_t to) {
  for (size_t i = to; i < std::min(shiftFrom, lineStarts.size()); i++) lineStarts[i] -= shift;
  for (size_t i = shiftFrom; i < std::min(to, lineStarts.size()); i++) lineStarts[i] += shift;
  shiftFrom = to;
}

uint64_t Document::lineOf(size_t at) const { return linesUpTo(at) - 1; }

lexer::Lexer::Resume Document::resumeAt(const Saved& s) const {
  const uint64_t line = lineOf(s.at);
  return {s.at, line, lineStart(line), s.mode};
}

std::optional<token::TokenType> Document::TokenAt(uint64_t line, uint64_t character) {
  // No token reaches past the last line.
  const std::optional<std::string_view> bytes = Line(line);
  if (!bytes) return std::nullopt;
  const uint64_t col = ByteColumn(*bytes, character);
  // Every token before a state ends before it, so the scan may start at the last state at or
  // before the place: a column past the line's end lies before the next line.
  const size_t place = lineStart(line) + std::min<uint64_t>(col, bytes->size());
  const size_t k = savedBefore(place);
  lexer::Lexer lex(text.view(), resumeAt(saved[k]));
  for (;;) {
    const token::Token tok = lex.NextToken();
    if (lexer::EndsScan(tok)) return std::nullopt;
    if (tok.Pos.Contains(line, col)) return tok.Type;
    // Spans follow one another, so once one starts after the place no later one holds it.
    if (tok.Pos.StartLine > line || (tok.Pos.StartLine == line && tok.Pos.StartCol > col)) {
      return std::nullopt;
    }
  }
}

size_t Document::savedBefore(size_t place) {
  const auto byPlace = [](size_t at, const Saved& s) { return at < s.at; };
  bool extended = false;
  for (;;) {
    const size_t k = static_cast<size_t>(
        std::upper_bound(saved.begin(), saved.end(), place, byPlace) - saved.begin() - 1);
    const auto upToK = saved.begin() + static_cast<std::ptrdiff_t>(k + 1);
    const size_t unchecked = static_cast<size_t>(
        std::find_if(saved.begin(), upToK, [](const Saved& s) { return s.unchecked; }) -
        saved.begin());
    if (unchecked <= k) {
      rescan(unchecked - 1, place);
    } else if (!extended && k + 1 == saved.size() && !saved[k].ends &&
               saved[k].at + savedEvery <= place) {
      rescan(k, place);
      extended = true;
    } else {
      return k;
    }
  }
}

void Document::rescan(size_t k, size_t place) {
  lexer::Lexer lex(text.view(), resumeAt(saved[k]));
  std::vector<Saved> found;
  size_t next = k + 1;  // the first saved state that the scan has not passed
  size_t lastFound = saved[k].at;
  Saved before = saved[k];  // the state before the token in hand
  bool met = false;
  for (;;) {
    const bool ends = lexer::EndsScan(lex.NextToken());
    const Saved now{lex.Offset(), lex.CurrentMode(), false, ends};
    if (ends) {
      found.push_back(now);
      next = saved.size();
      break;
    }
    // States the scan passed without meeting the lexer in them no longer hold.
    while (next < saved.size() && saved[next].at < now.at) next++;
    if (next < saved.size() && saved[next].at == now.at && saved[next].mode == now.mode) {
      met = true;
      break;
    }
    if (now.at > place) {
      if (before.at > lastFound) found.push_back(before);
      break;
    }
    if (now.at >= lastFound + savedEvery) {
      found.push_back(now);
      lastFound = now.at;
    }
    before = now;
  }
  // From a state met again on, the bytes are those the states were saved over, and they hold;
  // those the scan stopped before are still to be checked.
  if (next < saved.size()) saved[next].unchecked = !met;
  saved.erase(saved.begin() + static_cast<std::ptrdiff_t>(k + 1),
              saved.begin() + static_cast<std::ptrdiff_t>(next));
  saved.insert(saved.begin() + static_cast<std::ptrdiff_t>(k + 1), found.begin(), found.end());
}

}  // namespace morvella::analysis
