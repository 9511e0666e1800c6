#include "server/internal/json/writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "server/internal/json/utf8.h"

namespace morvella::json {
namespace {

std::string written(std::string_view s) {
  std::string out;
  AppendString(out, s);
  return out;
}

TEST(JSONWriter, EscapesStrings) {
  struct Case {
    std::string_view name;
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain", "abc /", R"("abc /")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string_view("\0\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
      {"HTML characters", "<p>&amp;</p>", R"("\u003cp\u003e\u0026amp;\u003c/p\u003e")"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       R"("a\u2028b\u2029")"},
      {"DEL stays", "\x7F", "\"\x7F\""},
      {"non-ASCII stays", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\""},
      {"stray byte",
       "a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"truncated sequence",
       "\xE2\x82"
       "a",
       R"("\ufffd\ufffda")"},
      {"truncated at end", "a\xF0\x9F\x98", R"("a\ufffd\ufffd\ufffd")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"lone continuation", "\x80", R"("\ufffd")"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.in), c.out) << c.name;
}

// The writer's rules one byte at a time, with no tables and no blocks.
std::string reference(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t len = WellFormedLength(s, i);
    if (len == 0) {
      out += "\\ufffd";
    } else if (s.substr(i, 3) == "\xE2\x80\xA8" || s.substr(i, 3) == "\xE2\x80\xA9") {
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
    } else if (c == '"' || c == '\\') {
      out += {'\\', static_cast<char>(c)};
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
    } else {
      out += s.substr(i, len);
    }
    i += std::max<size_t>(len, 1);
  }
  return out + '"';
}

// The writer goes a block at a time: an escape or a character beyond ASCII is placed at every
// offset of a long plain text, so it falls at each place of a block and at the ends.
TEST(JSONWriter, EscapesAtEveryOffset) {
  const std::string_view specials[] = {"\"",
                                       "\n",
                                       "<",
                                       "&",
                                       std::string_view("\0", 1),
                                       "\x1f",
                                       "\xC3\xA9",
                                       "\xE2\x80\xA8",
                                       "\xF0\x9F\x98\x80",
                                       "\xFF",
                                       "\xE2\x82"};
  for (std::string_view special : specials) {
    for (size_t at = 0; at <= 70; ++at) {
      std::string in(70, 'a');
      in.insert(at, special);
      EXPECT_EQ(written(in), reference(in)) << "at " << at << ": " << reference(special);
    }
  }
}

// Random bytes, drawn mostly from the ones that stop a plain run, and lengths across many blocks.
TEST(JSONWriter, MatchesReferenceOnRandomBytes) {
  std::mt19937 random(7);
  constexpr char alphabet[] =
      "ab<>&\"\\\n\t\x01\x7f\x80\xBF\xC3\xA9\xE2\x80\xA8\xA9\xED\xA0\xF0\x9F\x98\xF4\x90\xFF";
  for (int round = 0; round < 2000; ++round) {
    std::string in(random() % 200, '\0');
    for (char& c : in) c = alphabet[random() % (sizeof alphabet - 1)];
    ASSERT_EQ(written(in), reference(in)) << "round " << round;
  }
}

TEST(JSONWriter, AppendsToWhatIsThere) {
  std::string out = "x:";
  AppendString(out, "y");
  EXPECT_EQ(out, "x:\"y\"");
  // A long escaped text after a short start grows the output past the writer's first guess.
  const std::string angles(1000, '<');
  AppendString(out, angles);
  EXPECT_EQ(out, "x:\"y\"" + reference(angles));
}

}  // namespace
}  // namespace morvella::json
