#include "server/internal/json/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "server/internal/json/utf8.h"

namespace morvella::json {
namespace {

std::string parseError(std::string_view text) {
  Document doc;
  Error err = Parse(text, doc);
  return err ? err.Message() : "";
}

TEST(JSONReader, AcceptsOneValueWithWhiteSpaceAround) {
  for (std::string_view text : {
           "{}",
           "[]",
           " \t\r\n{\"a\" : [ 1 , -0 , 0.5 , 1e10 , 1E+2 , -1.5e-3 , true , false , null ] } \n",
           "\"s\"",
           "0",
           "null",
           "[[],{},\"\"]",
           "{\"a\":{\"a\":{}}}",
       }) {
    EXPECT_EQ(parseError(text), "") << text;
  }
}

TEST(JSONReader, RejectsMalformedText) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"{\"a\":1", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{\"a\":1}x", "invalid character 'x' after top-level value"},
      {"{} {}", "invalid character '{' after top-level value"},
      {"[1]]", "invalid character ']' after top-level value"},
      {std::string_view("{}\0", 3), "invalid character '\\x00' after top-level value"},
      {"\v{}", "invalid character '\\x0b' looking for beginning of value"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"01", "invalid character '1' after top-level value"},
      {"-", "unexpected end of JSON input"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"+1", "invalid character '+' looking for beginning of value"},
      {".5", "invalid character '.' looking for beginning of value"},
      {"1.", "unexpected end of JSON input"},
      {"1.e3", "invalid character 'e' after decimal point in numeric literal"},
      {"1e", "unexpected end of JSON input"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"tru", "unexpected end of JSON input"},
      {"trux", "invalid character 'x' in literal true"},
      {"nul", "unexpected end of JSON input"},
      {"NULL", "invalid character 'N' looking for beginning of value"},
      {"\"a\x01\"", "invalid character '\\x01' in string literal"},
      {"\"a\nb\"", "invalid character '\\x0a' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\"\\ud800\\u12\"", "invalid character '\"' in \\u hexadecimal character escape"},
      {"\"\\u12", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.error) << c.text;
}

// The one string of `literal`, parsed in place in a copy, must give `text` both where it lies and
// as a copy: decoded over its own literal, or beside it where its text outgrows the literal.
void expectInPlace(const std::string& literal, std::string_view text) {
  std::string source = literal;
  Document doc;
  ASSERT_FALSE(ParseInPlace(source, doc)) << literal;
  ASSERT_EQ(doc.View(doc.nodes[0]), text) << literal;
  ASSERT_EQ(doc.Text(doc.nodes[0]), text) << literal;
  ASSERT_EQ(doc.View(doc.nodes[0]), text) << literal << ", viewed again";
}

TEST(JSONReader, DecodesStrings) {
  struct Case {
    std::string_view name;
    std::string_view literal;
    std::string_view text;
  };
  const Case cases[] = {
      {"escapes", R"("a\"\\\/\b\f\n\r\tz")", "a\"\\/\b\f\n\r\tz"},
      {"NUL escape", R"("\u0000")", std::string_view("\0", 1)},
      {"BMP escapes", R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"lone high", R"("\ud83d")", "\xEF\xBF\xBD"},
      {"lone low", R"("\ude00")", "\xEF\xBF\xBD"},
      {"high then text", R"("\ud83dx")", "\xEF\xBF\xBDx"},
      {"high then non-surrogate", R"("\ud83d\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {"high, high, low", R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"low then high", R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"well-formed UTF-8", "\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"", "\xC3\xA9\xF0\x9F\x98\x80\x7F"},
      {"stray byte",
       "\"a\xFF"
       "b\"",
       "a\xEF\xBF\xBD"
       "b"},
      {"truncated sequence",
       "\"\xE2\x82"
       "a\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "a"},
      {"encoded surrogate", "\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong", "\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\"\xF4\x90\x80\x80\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"highest code point", "\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    Document doc;
    ASSERT_FALSE(Parse(c.literal, doc)) << c.name;
    ASSERT_EQ(doc.nodes.size(), 1u) << c.name;
    EXPECT_EQ(doc.nodes[0].kind, Kind::String) << c.name;
    EXPECT_EQ(doc.Text(doc.nodes[0]), c.text) << c.name;
    EXPECT_EQ(doc.Text(doc.nodes[0]), c.text) << c.name << ", asked again";
    EXPECT_EQ(doc.View(doc.nodes[0]), c.text) << c.name << ", viewed";
    expectInPlace(std::string(c.literal), c.text);
  }
}

// Long strings are scanned a block at a time: what needs decoding or fails must be found at every
// offset, across several blocks, and the text around it kept; the string may end the text or be
// followed by enough white space for its closing quote to be found in a block too.
TEST(JSONReader, FindsEscapesAndBadBytesAtEveryOffset) {
  struct Case {
    std::string_view inLiteral;
    std::string_view inText;
  };
  const Case cases[] = {
      {"\\n", "\n"},
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\\u003c", "<"},
      {"\\u007F", "\x7F"},
      {"\\u0080", "\xC2\x80"},
      {"\\u00e9", "\xC3\xA9"},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  struct Bad {
    std::string_view inLiteral;
    std::string_view error;
  };
  const Bad bads[] = {
      {"\x1F", "invalid character '\\x1f' in string literal"},
      {"\\x", "invalid character 'x' in string escape code"},
      {"\\u0g", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\\u004g", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\\u00\"", "invalid character '\"' in \\u hexadecimal character escape"},
  };
  constexpr size_t length = 160;
  for (const std::string& space : {std::string(), std::string(64, ' ')}) {
    for (size_t at = 0; at <= length; ++at) {
      const std::string before(at, 'a');
      const std::string after(length - at, 'b');
      for (const Case& c : cases) {
        const std::string text = "\"" + before + std::string(c.inLiteral) + after + "\"" + space;
        Document doc;
        ASSERT_FALSE(Parse(text, doc)) << at;
        EXPECT_EQ(doc.Text(doc.nodes[0]), before + std::string(c.inText) + after)
            << at << " " << c.inLiteral << " " << space.size();
        expectInPlace(text, before + std::string(c.inText) + after);
      }
      for (const Bad& bad : bads) {
        EXPECT_EQ(parseError("\"" + before + std::string(bad.inLiteral) + after + "\"" + space),
                  bad.error)
            << at << " " << bad.inLiteral << " " << space.size();
      }
    }
  }
  for (size_t at = 0; at <= length; ++at) {
    EXPECT_EQ(parseError("\"" + std::string(at, 'a')), "unexpected end of JSON input") << at;
  }
  // Every byte ill-formed: the text grows to three times the literal.
  const std::string literal = "\"" + std::string(1000, '\xFF') + "\"";
  Document doc;
  ASSERT_FALSE(Parse(literal, doc));
  std::string replaced;
  for (int i = 0; i < 1000; ++i) replaced += "\xEF\xBF\xBD";
  EXPECT_EQ(doc.Text(doc.nodes[0]), replaced);
  expectInPlace(literal, replaced);
  // Past a kilobyte of text decoded in place, ill-formed bytes make it outgrow the literal.
  expectInPlace(
      "\"" + std::string(2000, 'a') + "\\n" + std::string(700, '\xFF') + "\"",
      std::string(2000, 'a') + "\n" + [] {
        std::string r;
        for (int i = 0; i < 700; ++i) r += "\xEF\xBF\xBD";
        return r;
      }());
}

// Escapes and bytes beyond ASCII close together, in long texts: a decoded piece may end past the
// block it starts in, one piece's bytes may look like the start of the next, and the text may
// outgrow the literal.
TEST(JSONReader, DecodesDenseTexts) {
  struct Piece {
    std::string_view inLiteral;
    std::string_view inText;
  };
  const Piece pieces[] = {
      {"a", "a"},
      {"bcdefghijklmnopqrstu", "bcdefghijklmnopqrstu"},
      {"\\\\", "\\"},
      {"\\\"", "\""},
      {"\\/\\b\\f\\n\\r\\t", "/\b\f\n\r\t"},
      {"\\u003c", "<"},
      {"\\u20AC", "\xE2\x82\xAC"},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"\\ud83dx", "\xEF\xBF\xBDx"},
      {"\\ude00", "\xEF\xBF\xBD"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  std::mt19937 random(11);
  for (int round = 0; round < 500; ++round) {
    std::string literal = "\"";
    std::string text;
    for (size_t k = random() % 120; k > 0; --k) {
      const Piece& piece = pieces[random() % std::size(pieces)];
      literal += piece.inLiteral;
      text += piece.inText;
    }
    literal += '"';
    Document doc;
    ASSERT_FALSE(Parse(literal, doc)) << literal;
    ASSERT_EQ(doc.Text(doc.nodes[0]), text) << literal;
    expectInPlace(literal, text);
  }
}

// The reader's string rules one character at a time, with no tables and no blocks: the contents
// of a well-formed literal to its text.
std::string reference(std::string_view raw) {
  const auto hex4 = [&](size_t at) {
    return static_cast<char32_t>(std::stoul(std::string(raw.substr(at, 4)), nullptr, 16));
  };
  const auto isHigh = [](char32_t r) { return r >= 0xD800 && r <= 0xDBFF; };
  const auto isLow = [](char32_t r) { return r >= 0xDC00 && r <= 0xDFFF; };
  std::string out;
  const auto put = [&](char32_t r) {
    const auto byte = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (r < 0x80) {
      byte(r);
    } else if (r < 0x800) {
      byte(0xC0 | r >> 6);
      byte(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
      byte(0xE0 | r >> 12);
      byte(0x80 | (r >> 6 & 0x3F));
      byte(0x80 | (r & 0x3F));
    } else {
      byte(0xF0 | r >> 18);
      byte(0x80 | (r >> 12 & 0x3F));
      byte(0x80 | (r >> 6 & 0x3F));
      byte(0x80 | (r & 0x3F));
    }
  };
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] != '\\') {
      const size_t len = WellFormedLength(raw, i);
      out += len == 0 ? "\xEF\xBF\xBD" : raw.substr(i, len);
      i += std::max<size_t>(len, 1);
      continue;
    }
    const char c = raw[i + 1];
    if (c != 'u') {
      out += c == 'b'   ? '\b'
             : c == 'f' ? '\f'
             : c == 'n' ? '\n'
             : c == 'r' ? '\r'
             : c == 't' ? '\t'
                        : c;
      i += 2;
      continue;
    }
    char32_t r = hex4(i + 2);
    i += 6;
    if (isHigh(r) && raw.substr(i, 2) == "\\u" && isLow(hex4(i + 2))) {
      r = 0x10000 + ((r - 0xD800) << 10) + (hex4(i + 2) - 0xDC00);
      i += 6;
    } else if (isHigh(r) || isLow(r)) {
      r = 0xFFFD;
    }
    put(r);
  }
  return out;
}

// Random contents of well-formed literals against the reference: escapes with random digits,
// surrogates among them, well-formed and ill-formed UTF-8, and plain runs that carry the rest
// across blocks. The literal ends the text or is followed by white space.
TEST(JSONReader, DecodesAsTheReferenceDoes) {
  const std::string_view pieces[] = {
      "a",
      "xyz0123456789/ ~\x7F",
      "\\\"",
      "\\\\",
      "\\/",
      "\\b",
      "\\f",
      "\\n",
      "\\r",
      "\\t",
      "\xC3\xA9",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF",
      "\x80",
      "\xFF",
      "\xE2\x82",
      "\xED\xA0\x80",
      "\xC0\xAF",
      "\xF4\x90\x80\x80",
  };
  constexpr char hex[] = "0123456789abcdefABCDEF";
  // First digits that make Latin-1 characters, surrogates and the rest of the plane.
  constexpr char firstHex[] = "00dDdDeF9";
  std::mt19937 random(13);
  for (int round = 0; round < 3000; ++round) {
    std::string raw;
    for (size_t k = random() % 100; k > 0; --k) {
      if (random() % 3 == 0) {
        raw += {'\\', 'u', firstHex[random() % (sizeof firstHex - 1)]};
        for (int d = 0; d < 3; ++d) raw += hex[random() % (sizeof hex - 1)];
      } else {
        raw += pieces[random() % std::size(pieces)];
      }
    }
    const std::string literal = "\"" + raw + "\"" + std::string(random() % 2 * 64, ' ');
    Document doc;
    ASSERT_FALSE(Parse(literal, doc)) << literal;
    ASSERT_EQ(doc.Text(doc.nodes[0]), reference(raw)) << literal;
    expectInPlace(literal, reference(raw));
  }
}

// In place, every value of an object keeps its text: keys and strings decoded over their own
// literals, numbers and plain strings as they stand.
TEST(JSONReader, DecodesObjectsInPlace) {
  std::string source = R"({"k\u0065y":"a\nb","n":-12,"l":["\u00e9\ud83d\ude00","p",true]})";
  Document doc;
  ASSERT_FALSE(ParseInPlace(source, doc));
  std::vector<std::string> strings;
  for (const Node& node : doc.nodes) {
    if (node.kind == Kind::String) strings.push_back(doc.Text(node));
    if (node.kind == Kind::Number) {
      EXPECT_EQ(doc.Raw(node), "-12");
    }
  }
  EXPECT_EQ(strings,
            (std::vector<std::string>{"key", "a\nb", "n", "l", "\xC3\xA9\xF0\x9F\x98\x80", "p"}));
}

TEST(JSONReader, LaysValuesOutInDocumentOrder) {
  Document doc;
  ASSERT_FALSE(Parse(R"({"a":[12,{}],"b\n":null})", doc));
  const std::vector<Node>& nodes = doc.nodes;
  // {  "a"  [  1  {}  "b"  null
  ASSERT_EQ(nodes.size(), 7u);
  EXPECT_EQ(nodes[0].kind, Kind::Object);
  EXPECT_EQ(nodes[0].next, 7u);
  EXPECT_EQ(doc.Text(nodes[1]), "a");
  EXPECT_EQ(nodes[2].kind, Kind::Array);
  EXPECT_EQ(nodes[2].next, 5u);
  EXPECT_EQ(doc.Text(nodes[3]), "12");
  EXPECT_EQ(nodes[4].kind, Kind::Object);
  EXPECT_EQ(nodes[4].next, 5u);
  EXPECT_EQ(doc.Text(nodes[5]), "b\n");
  EXPECT_EQ(nodes[6].kind, Kind::Null);
}

std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(size_t depth) {
  std::string text;
  for (size_t i = 1; i < depth; ++i) text += "{\"a\":";
  return text + "{}" + std::string(depth - 1, '}');
}

TEST(JSONReader, LimitsNesting) {
  EXPECT_EQ(parseError(nestedArrays(maxDepth)), "");
  EXPECT_EQ(parseError(nestedObjects(maxDepth)), "");
  EXPECT_EQ(parseError(nestedArrays(maxDepth + 1)), "exceeded max depth");
  EXPECT_EQ(parseError(nestedObjects(maxDepth + 1)), "exceeded max depth");
}

// A body of the largest frame size, all brackets, must neither overflow the stack while parsing
// nor while freeing what was parsed.
TEST(JSONReader, SurvivesDeepBodies) {
  EXPECT_EQ(parseError(std::string(60000, '[')), "exceeded max depth");
  EXPECT_EQ(parseError(nestedArrays(30000)), "exceeded max depth");
  std::string mixed;
  for (int i = 0; i < 20000; ++i) mixed += i % 2 ? "[" : "{\"k\":";
  EXPECT_EQ(parseError(mixed), "exceeded max depth");
}

}  // namespace
}  // namespace morvella::json
