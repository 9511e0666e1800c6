#include "server/analysis/hover_scan.h"

#include <algorithm>
#include <bit>

#include "server/analysis/lines.h"

namespace morvella::analysis {
namespace {
// The tokens whose room a scan takes at once: one for each byte of a 64 KiB text.
constexpr size_t reservedTokens = 65536;
}  // namespace

std::optional<token::TokenType> HoverScan::At(const std::string& uri, std::string_view text,
                                              uint64_t line, uint64_t character) {
  if (!lexer || this->uri != uri) {
    this->uri = uri;
    start(text, line);
  } else if (line < fromLine) {
    keepFrom(text, line);
  }
  // Most templates are ASCII, where UTF-16 columns are byte columns. The place is looked for as if
  // the text were, and the bytes the scan passed tell whether that held up to the cursor.
  if (!beyondASCII) {
    const std::optional<token::TokenType> kind = find(line, character);
    if (!passedBeyondASCII(text)) return kind;
  }
  const std::optional<std::string_view> bytes = LineAt(text, line);
  return find(line, bytes ? ByteColumn(*bytes, character) : character);
}

std::optional<token::TokenType> HoverScan::find(uint64_t line, uint64_t col) {
  // The token that ends the scan holds no place: EOF is never matched, and an ILLEGAL span ends
  // before it starts.
  const auto searched = kept.end() - (ended ? 1 : 0);
  // Spans follow one another in the text, so the tokens that end before the cursor's line come
  // first, and once a token begins after that line no later one can hold the cursor.
  auto it =
      std::partition_point(kept.begin(), searched, [&](const Kept& k) { return k.endLine < line; });
  for (; it != searched; ++it) {
    if (it->pos().Contains(line, col)) return it->type();
    if (it->startLine > line) return std::nullopt;
  }
  // The kept tokens end before the cursor: the scan goes on from where it stopped.
  while (!ended) {
    const Kept k = keep(lexer->NextToken());
    if (ended) break;
    if (k.pos().Contains(line, col)) return k.type();
    if (k.startLine > line) break;
  }
  return std::nullopt;
}

// Every token found lies before the lexer's offset, so bytes beyond ASCII before the cursor would
// be among those checked here, once each per text.
bool HoverScan::passedBeyondASCII(std::string_view text) {
  const size_t reached = std::min(lexer->Offset(), text.size());
  if (reached > checked) {
    beyondASCII = kernels::beyondASCII(text.substr(checked, reached - checked));
    checked = reached;
  }
  return beyondASCII;
}

void HoverScan::Drop(const std::string& uri) {
  if (uri != this->uri) return;
  lexer.reset();
  kept.clear();
}

// A new scan passes over the tokens that end before the cursor's line, as a hover without kept
// tokens always did, so that the first hover after a change costs no more than that.
void HoverScan::start(std::string_view text, uint64_t line) {
  lexer = std::make_unique<lexer::Lexer>(text);
  // Every token but the last holds a byte of the text at least, so the tokens never need more
  // room than this, and no hover pays for a copy of the tokens kept so far. Pages of it that no
  // token reaches are never touched. The room stays from one scan to the next, and grows only
  // when a text passes a power of two: taken again at each change (a change that types a word
  // makes the text longer), it came back as fresh pages from the system every time.
  // Past a frame of the usual size the room grows as tokens come, so that a template of megabytes
  // takes what its tokens need rather than twenty bytes for every byte of it at once.
  kept.clear();
  kept.reserve(std::bit_ceil(std::min(text.size(), reservedTokens) + 1));
  fromLine = line;
  beyondASCII = false;
  checked = 0;
  keep(lexer->NextTokenReaching(line));
}

// Puts the tokens from the first that reaches `line` up to the first kept one before the kept
// ones. A scan of its own finds them; the kept lexer stays where it stopped.
void HoverScan::keepFrom(std::string_view text, uint64_t line) {
  lexer::Lexer before(text);
  std::vector<Kept> tokens;
  for (token::Token tok = before.NextTokenReaching(line);
       !lexer::EndsScan(tok) && tok.Pos.EndLine < fromLine; tok = before.NextToken()) {
    tokens.push_back(Kept::of(tok));
  }
  kept.insert(kept.begin(), tokens.begin(), tokens.end());
  fromLine = line;
}

HoverScan::Kept HoverScan::keep(const token::Token& tok) {
  ended = lexer::EndsScan(tok);
  kept.push_back(Kept::of(tok));
  return kept.back();
}

}  // namespace morvella::analysis
