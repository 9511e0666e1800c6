/*
 * Turns a template's text into scripted editor sessions, held as ready-to-send JSON-RPC frames,
 * and checks the answers to them. Both builders lex the text for directive positions and sort its
 * lines by content, so that each request goes where the kind of answer is known beforehand;
 * checkAnswer later looks for that kind. Sessions are grown by copying shorter ones, so each
 * starts with the same initialize and didOpen and can be played to a fresh process. A template
 * without enough suitable places ends the program with status 1.
 */
#include "bench/session/script.h"

#include "library/lexer/lexer.h"
#include "server/internal/json/writer.h"

namespace {

using morvella::token::Position;
using morvella::token::TokenType;

// Written by the server's own JSON writer, which escapes "<", ">" and "&" too, as a cautious
// editor does: that makes the text grow most.
std::string jsonString(std::string_view s) {
  std::string out;
  morvella::json::AppendString(out, s);
  return out;
}

// The length counts bytes of the body, not characters, and leaves out the header: "{}" becomes
// "Content-Length: 2", a blank line and the two bytes.
std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Only the id is converted here. The params must already be valid JSON, and the method is pasted
// in without escaping.
Step request(const std::string& bucket, long id, const std::string& method,
             const std::string& params, Expect expect) {
  return {bucket,
          frame("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                "\",\"params\":" + params + "}"),
          expect, id, {}};
}

// The empty bucket means that the notification is not timed; a caller that wants its time counted
// sets the bucket afterwards.
Step notification(const std::string& method, const std::string& params) {
  return {"",
          frame("{\"jsonrpc\":\"2.0\",\"method\":\"" + method + "\",\"params\":" + params + "}"),
          Expect::None, 0, {}};
}

std::string positionParams(const std::string& uri, uint64_t line, uint64_t character) {
  return "{\"textDocument\":{\"uri\":" + jsonString(uri) +
         "},\"position\":{\"line\":" + std::to_string(line) +
         ",\"character\":" + std::to_string(character) + "}}";
}

// The spans of every directive, as the server's own lexer sees them.
std::vector<Position> directiveSpans(std::string_view text) {
  std::vector<Position> spans;
  morvella::lexer::Lexer lex(text);
  for (;;) {
    const morvella::token::Token tok = lex.NextToken();
    if (tok.Type == morvella::token::EOF_) break;
    // An ILLEGAL token never advances, and a hover scan would stop at it.
    if (tok.Type == morvella::token::ILLEGAL) {
      std::fprintf(stderr, "the template holds a byte the lexer does not accept\n");
      std::exit(1);
    }
    // The spans are kept in scan order, so front() and back() are the first and last directive.
    // The test needs IF to DUMP to stay contiguous in the enum.
    if (tok.Type >= morvella::token::IF && tok.Type <= morvella::token::DUMP) {
      spans.push_back(tok.Pos);
    }
  }
  return spans;
}

// The views point into the text, which must outlive them; buildSizeSessions also uses their
// addresses to compute offsets. A final newline yields one more, empty line, so "a\nb\n" gives
// "a", "b" and "".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    // On the last line nl is npos, and substr cuts the oversized count at the end of the text.
    lines.push_back(text.substr(start, nl - start));
    if (nl == std::string_view::npos) return lines;
    start = nl + 1;
  }
}

// `count` entries of `v`, spread evenly from the first to the last.
template <class T>
std::vector<T> spread(const std::vector<T>& v, size_t count) {
  std::vector<T> out;
  // With 5 entries and a count of 3 the indices are 0, 2 and 4. With fewer entries than the count,
  // some repeat. The vector must not be empty and the count must be at least 2, or the subtraction
  // wraps or the division is by zero.
  for (size_t i = 0; i < count; ++i) out.push_back(v[i * (v.size() - 1) / (count - 1)]);
  return out;
}

}  // namespace

Session buildSession(std::string_view text, const std::string& uri) {
  const std::vector<Position> directives = directiveSpans(text);
  const std::vector<std::string_view> lines = splitLines(text);
  std::vector<size_t> loneAt, other, prose;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "@") {
      loneAt.push_back(i);
    } else {
      other.push_back(i);
      // Plain lines are a subset of the other lines, so the check below on plain lines also
      // guarantees that spread gets a non-empty list of other lines.
      if (lines[i].find_first_of("@{") == std::string_view::npos) prose.push_back(i);
    }
  }
  // At least 20 plain lines make the 20 edits below fall on different lines.
  if (directives.size() < 2 || loneAt.empty() || prose.size() < 20) {
    std::fprintf(stderr, "the template needs directives, lone \"@\" lines and plain lines\n");
    std::exit(1);
  }

  Session s;
  // One counter serves all the lists, so ids stay unique but have gaps within a list: hoverLast
  // takes 2, and the first hover of the full session gets 3.
  long id = 1;
  const Step init = request("initialize", id++, "initialize",
                            "{\"clientInfo\":{\"name\":\"session_bench\"}}", Expect::Any);
  const Step open = notification(
      "textDocument/didOpen",
      "{\"textDocument\":{\"uri\":" + jsonString(uri) +
          ",\"languageId\":\"morvella\",\"version\":1,\"text\":" + jsonString(text) + "}}");
  s.openFrameBytes = open.frame.size();
  auto hoverAt = [&](const std::string& bucket, const Position& p) {
    // One column past the start puts the cursor inside the directive, not on its edge.
    return request(bucket, id++, "textDocument/hover",
                   positionParams(uri, p.StartLine, p.StartCol + 1), Expect::Directive);
  };
  s.openOnly = {init, open};
  s.hoverLast = {init, open, hoverAt("hover_last", directives.back())};

  s.full = {init, open};
  // The first hover after the open pays for what the open left to do and for first uses.
  for (const Position& p : spread(directives, 200)) {
    // The size is 2 only while the list holds just initialize and didOpen, so exactly one hover
    // goes to the separate figure.
    s.full.push_back(hoverAt(s.full.size() == 2 ? "hover_first" : "hover", p));
  }
  // Must be copied here, before the completions and changes are added to the full session.
  s.hovers = s.full;
  const std::vector<size_t> otherLines = spread(other, 100);
  for (size_t i = 0; i < 100; ++i) {
    // Column 1 is just after the "@". The modulo reuses lone lines when there are fewer than 100.
    s.full.push_back(request("completion_items", id++, "textDocument/completion",
                             positionParams(uri, loneAt[i % loneAt.size()], 1), Expect::Items));
    s.full.push_back(request("completion_empty", id++, "textDocument/completion",
                             positionParams(uri, otherLines[i], 6), Expect::Empty));
  }
  // Each change types a word at the end of a plain line, so no directive moves.
  const std::vector<size_t> edited = spread(prose, 20);
  const std::vector<Position> hovered = spread(directives, 20);
  std::vector<std::string> changed(lines.begin(), lines.end());
  for (size_t k = 0; k < 20; ++k) {
    // Edits accumulate: the change for k carries the first k + 1 of them. Its version is k + 2
    // because didOpen sent version 1.
    changed[edited[k]] += " edited";
    std::string full;
    // Newlines go between lines only; the empty last entry from splitLines restores a final
    // newline.
    for (size_t i = 0; i < changed.size(); ++i) full += (i ? "\n" : "") + changed[i];
    s.full.push_back(notification(
        "textDocument/didChange",
        "{\"textDocument\":{\"uri\":" + jsonString(uri) + ",\"version\":" + std::to_string(k + 2) +
            "},\"contentChanges\":[{\"text\":" + jsonString(full) + "}]}"));
    s.full.push_back(hoverAt("hover_after_change", hovered[k]));
  }
  // The other lists reuse this didOpen frame, so checking the full session covers their largest
  // frame too.
  for (const Step& step : s.full) {
    if (step.frame.size() > 65536 + 16 * 1024 * 1024) {
      std::fprintf(stderr, "a frame of %zu bytes is more than the server takes\n",
                   step.frame.size());
      std::exit(1);
    }
  }
  return s;
}

SizeSessions buildSizeSessions(std::string_view text, const std::string& uri) {
  const std::vector<Position> directives = directiveSpans(text);
  const std::vector<std::string_view> lines = splitLines(text);
  std::vector<size_t> loneAt, prose;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "@") loneAt.push_back(i);
    // Stricter than in buildSession: empty lines, closing braces and backslashes are also
    // excluded.
    if (!lines[i].empty() && lines[i].find_first_of("@{}\\") == std::string_view::npos) {
      prose.push_back(i);
    }
  }
  // The upward hovers index back from the end by up to 101, which reaches index 0 with exactly 101
  // directives; with fewer, the unsigned subtraction would wrap.
  if (directives.size() < 101 || loneAt.empty() || prose.empty()) {
    std::fprintf(stderr, "the template needs directives, lone \"@\" lines and plain lines\n");
    std::exit(1);
  }
  SizeSessions s;
  long id = 1;
  // Left open on purpose: each use appends its own fields and closes both the textDocument object
  // and the params.
  const std::string doc = "{\"textDocument\":{\"uri\":" + jsonString(uri);
  s.open = {request("initialize", id++, "initialize",
                    "{\"clientInfo\":{\"name\":\"session_bench\"},\"capabilities\":"
                    "{\"textDocument\":{\"synchronization\":{}}}}",
                    Expect::Any),
            notification("textDocument/didOpen", doc +
                                                     ",\"languageId\":\"morvella\",\"version\":1,"
                                                     "\"text\":" +
                                                     jsonString(text) + "}}")};
  const auto hoverAt = [&](const std::string& bucket, const Position& p) {
    return request(bucket, id++, "textDocument/hover",
                   positionParams(uri, p.StartLine, p.StartCol + 1), Expect::Directive);
  };

  // Typing a word at the end of a plain line in the middle of the page, a letter a keystroke.
  s.keystrokes = s.open;
  const size_t line = prose[prose.size() / 2];
  std::string typed(lines[line]);
  // The line is a view into the text, so the pointer difference is its byte offset.
  const auto before = static_cast<size_t>(lines[line].data() - text.data());
  const std::string_view tail = text.substr(before + lines[line].size());
  for (int k = 0; k < 30; ++k) {
    const std::string letter(1, static_cast<char>('a' + k % 26));
    // Taken before the letter is appended, so it is the insertion point. On a 10-byte line the
    // first letter goes in at column 10 and the completion is asked at 11.
    const uint64_t column = typed.size();  // plain ASCII, so bytes are UTF-16 units
    typed += letter;
    const std::string version = ",\"version\":" + std::to_string(k + 2) + "}";
    Step change = notification(
        "textDocument/didChange",
        doc + version + ",\"contentChanges\":[{\"range\":{\"start\":{\"line\":" +
            std::to_string(line) + ",\"character\":" + std::to_string(column) +
            "},\"end\":{\"line\":" + std::to_string(line) +
            ",\"character\":" + std::to_string(column) + "}},\"text\":\"" + letter + "\"}]}");
    // A bucket on a notification makes runSession start the clock at this write, so the figure
    // covers the change and the completion after it.
    change.bucket = "keystroke";
    // Rebuilds the document with all letters typed so far, so that both forms of the change leave
    // the same text.
    std::string whole(text.substr(0, before));
    whole += typed;
    whole += tail;
    change.wholeFrame =
        notification("textDocument/didChange",
                     doc + version + ",\"contentChanges\":[{\"text\":" + jsonString(whole) + "}]}")
            .frame;
    s.keystrokes.push_back(std::move(change));
    s.keystrokes.push_back(request("keystroke", id++, "textDocument/completion",
                                   positionParams(uri, line, column + 1), Expect::Empty));
  }

  s.hoverEnd = s.open;
  s.hoverEnd.push_back(hoverAt("hover_end", directives.back()));
  s.hoversUp = s.hoverEnd;
  // Starts at 2 because hoverEnd has already visited the last directive. With 300 directives, the
  // indices run from 298 down to 199.
  for (size_t i = 2; i <= 101; ++i) {
    s.hoversUp.push_back(hoverAt("hover_up", directives[directives.size() - i]));
  }
  // Copied from hoverEnd, not hoversUp, so the cursor jumps straight from the last directive to
  // the first.
  s.topAfterEnd = s.hoverEnd;
  s.topAfterEnd.push_back(hoverAt("hover_top_after_end", directives.front()));
  s.completionEnd = s.open;
  for (int k = 0; k < 20; ++k) {
    s.completionEnd.push_back(request("completion_end", id++, "textDocument/completion",
                                      positionParams(uri, loneAt.back(), 1), Expect::Items));
  }
  return s;
}

std::string checkAnswer(const Step& step, std::string_view answer) {
  // The trailing comma keeps id 2 from matching 20 or 200.
  if (answer.find("\"id\":" + std::to_string(step.id) + ",") == std::string_view::npos) {
    return "answer without id " + std::to_string(step.id);
  }
  const char* want = "";
  switch (step.expect) {
    case Expect::None:
    case Expect::Any:
      return "";
    case Expect::Directive:
      want = "\"contents\":\"(directive)";
      break;
    case Expect::Items:
      want = "\"label\":\"@if\"";
      break;
    case Expect::Empty:
      want = "\"result\":[]";
      break;
  }
  if (answer.find(want) == std::string_view::npos) {
    return "request " + std::to_string(step.id) + " (" + step.bucket + ") lacks " + want;
  }
  return "";
}
