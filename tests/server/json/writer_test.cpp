#include "server/internal/json/writer.h"

#include <gtest/gtest.h>

#include <string>

namespace morvella::json {
namespace {

std::string quoted(std::string_view s) {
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
  for (const Case& c : cases) EXPECT_EQ(quoted(c.in), c.out) << c.name;
}

TEST(JSONWriter, AppendsToWhatIsThere) {
  std::string out = "x:";
  AppendString(out, "y");
  EXPECT_EQ(out, "x:\"y\"");
}

}  // namespace
}  // namespace morvella::json
