/*
 * Checks how records are read from JSON text and written back, through Decode and Encode. The
 * records live in their own namespace and list their keys in jsonFields overloads, so the tests
 * reach the mapper the way a user's own types would. Decoding tests run tables of bodies, each
 * into a fresh record, and compare either the whole record or the exact error message. Encoding
 * tests compare exact text, which also pins key order and what is left out. The last test joins
 * both directions.
 */
#include "server/internal/json/mapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "server/internal/json/json.h"

namespace probe {

using namespace morvella;

// Serves both as a plain member and inside an optional, so the same keys are tested where the
// record must exist and where it may be absent.
struct Inner {
  std::string Name;
  int64_t Count = 0;
  // Compares member by member, so a test also notices a field that should have kept its initial
  // value but changed.
  bool operator==(const Inner&) const = default;
};

// The std::type_identity argument names the type without needing an object. Because Inner is its
// template argument, argument-dependent lookup finds this overload from another namespace, so it
// must stay in the namespace of Inner.
inline auto jsonFields(std::type_identity<Inner>) {
  return json::fields(json::field("name", &Inner::Name), json::field("count", &Inner::Count));
}

// Every member has an initializer so that test rows can name only the fields they set.
struct Outer {
  std::string Kind{};
  int64_t ID = 0;
  uint64_t Line = 0;
  bool Flag = false;
  Inner Child{};
  std::optional<Inner> Extra{};
  // The optional keeps two cases apart: null or a missing key leaves no list, while [] gives a
  // list with no elements.
  std::optional<std::vector<std::string>> Tags{};
  bool operator==(const Outer&) const = default;
};

inline auto jsonFields(std::type_identity<Outer>) {
  return json::fields(json::field("kind", &Outer::Kind), json::field("id", &Outer::ID),
                      json::field("line", &Outer::Line), json::field("flag", &Outer::Flag),
                      json::field("child", &Outer::Child), json::field("extra", &Outer::Extra),
                      json::field("tags", &Outer::Tags));
}

// GoogleTest finds this by argument-dependent lookup and prints a mismatched record as JSON
// instead of raw bytes. The output of a failing decode row therefore depends on Encode too.
void PrintTo(const Outer& o, std::ostream* os) { *os << json::Encode(o); }

// Two fields whose keys differ only in case: an exact match must win over a folded one.
struct Twins {
  std::string Lower;
  std::string Upper;
};

inline auto jsonFields(std::type_identity<Twins>) {
  return json::fields(json::field("x", &Twins::Lower), json::field("X", &Twins::Upper));
}

// Inclusion puts the included record's keys at its place in the list.
struct Base {
  std::string A;
  std::string B;
};

inline auto jsonFields(std::type_identity<Base>) {
  return json::fields(json::field("a", &Base::A), json::field("b", &Base::B));
}

struct Derived : Base {
  std::string First;
  std::string Last;
};

inline auto jsonFields(std::type_identity<Derived>) {
  // The keys come out as first, a, b, last: the included pair sits between the record's own two
  // rather than ahead of them.
  return json::fields(json::field("first", &Derived::First), json::include<Base>(),
                      json::field("last", &Derived::Last));
}

// Mixes fields that vanish when empty with two, Always and List, that are written regardless. One
// test fills this record by position, so the order of the members matters.
struct Omits {
  std::string Text;
  int64_t Number = 0;
  bool On = false;
  std::optional<int64_t> Maybe;
  std::optional<Inner> Sub;
  std::string Always;
  std::optional<std::vector<int64_t>> List;
};

inline auto jsonFields(std::type_identity<Omits>) {
  return json::fields(
      json::fieldOmitEmpty("text", &Omits::Text), json::fieldOmitEmpty("number", &Omits::Number),
      json::fieldOmitEmpty("on", &Omits::On), json::fieldOmitEmpty("maybe", &Omits::Maybe),
      json::fieldOmitEmpty("sub", &Omits::Sub), json::field("always", &Omits::Always),
      json::field("list", &Omits::List));
}

}  // namespace probe

namespace morvella::json {
namespace {

using probe::Inner;
using probe::Outer;

struct DecodeCase {
  std::string_view name;
  std::string_view body;
  Outer want;
};

// Decodes into a new record, so whatever the body doesn't set must equal the defaults in the
// wanted one. Message() is asked for only when there is an error.
void expectDecodes(const DecodeCase& c) {
  Outer got;
  Error err = Decode(c.body, got);
  EXPECT_FALSE(err) << c.name << ": " << (err ? err.Message() : "");
  EXPECT_EQ(got, c.want) << c.name;
}

TEST(JSONMapper, MatchesKeysExactlyThenWithoutCase) {
  const DecodeCase cases[] = {
      {"exact",
       R"({"kind":"a","id":3,"line":4,"flag":true,"child":{"name":"n","count":5}})",
       {.Kind = "a", .ID = 3, .Line = 4, .Flag = true, .Child = {"n", 5}}},
      {"other case",
       R"({"KIND":"a","Id":3,"cHILD":{"NAME":"n"}})",
       {.Kind = "a", .ID = 3, .Child = {"n", 0}}},
      {"kelvin sign for k", "{\"\xE2\x84\xAAind\":\"a\"}", {.Kind = "a"}},
      {"escaped kelvin sign", R"({"\u212aIND":"a"})", {.Kind = "a"}},
      {"long s for s", "{\"tag\xC5\xBF\":[\"x\"]}", {.Tags = std::vector<std::string>{"x"}}},
      {"dotless i is no i", "{\"k\xC4\xB1nd\":\"a\"}", {}},
      {"no trimming", R"({"kind ":"a","ki":"b","kinds":"c"})", {}},
      {"unknown keys skipped whole", R"({"zzz":{"a":[1,{"b":null}],"id":9},"id":5})", {.ID = 5}},
      {"escaped letters", R"({"\u0069d":3,"\u004bIN\u0044":"a"})", {.Kind = "a", .ID = 3}},
      {"escape that is no letter", R"({"i\nd":3,"i\u0000d":4})", {}},
      {"ignored ill-formed UTF-8", "{\"zzz\":\"\xFF\xC0\xAF\",\"\xFFid\":1,\"id\":2}", {.ID = 2}},
  };
  for (const DecodeCase& c : cases) expectDecodes(c);

  // "X" comes first in the body but second in the field list. If the first folded match won, "1"
  // would land in Lower, then be overwritten by "2", and Upper would stay empty.
  probe::Twins twins;
  ASSERT_FALSE(Decode(R"({"X":"1","x":"2"})", twins));
  EXPECT_EQ(twins.Upper, "1");
  EXPECT_EQ(twins.Lower, "2");
}

TEST(JSONMapper, ReadsMembersInOrder) {
  // A repeated key is applied on top of what the earlier one left. The second child object sets
  // only count, so {"a", 0} becomes {"a", 2}, whereas a second list drops the first one's
  // elements. Null leaves plain members alone but resets optional ones.
  const DecodeCase cases[] = {
      {"last scalar wins", R"({"id":1,"id":2})", {.ID = 2}},
      {"folded key repeats too", R"({"id":1,"ID":2})", {.ID = 2}},
      {"object merges", R"({"child":{"name":"a"},"child":{"count":2}})", {.Child = {"a", 2}}},
      {"optional object merges",
       R"({"extra":{"name":"a"},"extra":{"count":2}})",
       {.Extra = Inner{"a", 2}}},
      {"list replaces",
       R"({"tags":["a","b"],"tags":["c"]})",
       {.Tags = std::vector<std::string>{"c"}}},
      {"null keeps a scalar", R"({"kind":"a","kind":null})", {.Kind = "a"}},
      {"null keeps a record", R"({"child":{"name":"a"},"child":null})", {.Child = {"a", 0}}},
      {"null empties a list", R"({"tags":["a"],"tags":null})", {}},
      {"null empties an optional", R"({"extra":{},"extra":null})", {}},
  };
  for (const DecodeCase& c : cases) expectDecodes(c);
}

TEST(JSONMapper, TellsNullFromEmpty) {
  // Null inside a list still takes a place: ["a",null] gives two elements, the second an empty
  // string.
  const DecodeCase cases[] = {
      {"all null",
       R"({"kind":null,"id":null,"line":null,"flag":null,"child":null,"extra":null,"tags":null})",
       {}},
      {"top-level null", "null", {}},
      {"empty list", R"({"tags":[]})", {.Tags = std::vector<std::string>{}}},
      {"empty object", R"({"extra":{}})", {.Extra = Inner{}}},
      {"null in a list", R"({"tags":["a",null]})", {.Tags = std::vector<std::string>{"a", ""}}},
  };
  for (const DecodeCase& c : cases) expectDecodes(c);
}

TEST(JSONMapper, ReadsIntegersInRange) {
  // Both ends of each range are included and must be exact. Going through a double would fail
  // here, since INT64_MAX and UINT64_MAX have no exact double.
  const DecodeCase cases[] = {
      {"int max", R"({"id":9223372036854775807})", {.ID = INT64_MAX}},
      {"int min", R"({"id":-9223372036854775808})", {.ID = INT64_MIN}},
      {"minus zero", R"({"id":-0})", {.ID = 0}},
      {"uint max", R"({"line":18446744073709551615})", {.Line = UINT64_MAX}},
  };
  for (const DecodeCase& c : cases) expectDecodes(c);
}

TEST(JSONMapper, FailsOnWrongTypes) {
  struct Case {
    std::string_view body;
    std::string_view error;
  };
  // Numbers are judged and quoted as spelled: 1e2 is refused for an integer though its value is
  // 100, and -0 is refused only for the unsigned field. The message names the innermost key, so a
  // bad count inside child reports count, and a bad list element reports the list's key with the
  // element's type.
  const Case cases[] = {
      {R"({"id":"1"})", "json: cannot unmarshal string into field id of type int64"},
      {R"({"id":1.0})", "json: cannot unmarshal number 1.0 into field id of type int64"},
      {R"({"id":1e2})", "json: cannot unmarshal number 1e2 into field id of type int64"},
      {R"({"id":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field id of type int64"},
      {R"({"id":-9223372036854775809})",
       "json: cannot unmarshal number -9223372036854775809 into field id of type int64"},
      {R"({"id":true})", "json: cannot unmarshal bool into field id of type int64"},
      {R"({"line":-1})", "json: cannot unmarshal number -1 into field line of type uint64"},
      {R"({"line":-0})", "json: cannot unmarshal number -0 into field line of type uint64"},
      {R"({"line":0.5})", "json: cannot unmarshal number 0.5 into field line of type uint64"},
      {R"({"line":1E0})", "json: cannot unmarshal number 1E0 into field line of type uint64"},
      {R"({"line":18446744073709551616})",
       "json: cannot unmarshal number 18446744073709551616 into field line of type uint64"},
      {R"({"kind":1})", "json: cannot unmarshal number 1 into field kind of type string"},
      {R"({"kind":{}})", "json: cannot unmarshal object into field kind of type string"},
      {R"({"flag":1})", "json: cannot unmarshal number 1 into field flag of type bool"},
      {R"({"child":"x"})", "json: cannot unmarshal string into field child of type object"},
      {R"({"child":[]})", "json: cannot unmarshal array into field child of type object"},
      {R"({"extra":true})", "json: cannot unmarshal bool into field extra of type object"},
      {R"({"tags":"a"})", "json: cannot unmarshal string into field tags of type array"},
      {R"({"tags":[1]})", "json: cannot unmarshal number 1 into field tags of type string"},
      {R"({"child":{"count":"2"}})",
       "json: cannot unmarshal string into field count of type int64"},
      {"[]", "json: cannot unmarshal array into value of type object"},
      {"\"x\"", "json: cannot unmarshal string into value of type object"},
      {"1", "json: cannot unmarshal number 1 into value of type object"},
      // The whole body must be well-formed before any field counts.
      {R"({"id":"1",)", "unexpected end of JSON input"},
      {R"({"id":1,"zzz":[1,]})", "invalid character ']' looking for beginning of value"},
      // Strings no field takes are still checked in full.
      {R"({"id":1,"zzz":"a\qb"})", "invalid character 'q' in string escape code"},
      {R"({"id":1,"zz\u00z":2})", "invalid character 'z' in \\u hexadecimal character escape"},
      {"{\"id\":1,\"zzz\":\"a\tb\"}", "invalid character '\\x09' in string literal"},
  };
  for (const Case& c : cases) {
    // Only the message is checked; what a failed Decode leaves in the record is not pinned here.
    Outer got;
    Error err = Decode(c.body, got);
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.body;
  }
}

TEST(JSONMapper, WritesFieldsInOrderWithInclusions) {
  probe::Derived d;
  d.First = "1";
  d.A = "2";
  d.B = "3";
  d.Last = "4";
  EXPECT_EQ(Encode(d), R"({"first":"1","a":"2","b":"3","last":"4"})");
}

TEST(JSONMapper, OmitsEmptyValuesWhereAsked) {
  EXPECT_EQ(Encode(probe::Omits{}), R"({"always":"","list":null})");

  // For an optional, empty means holding no value. One that holds 0 or a default record is still
  // written, unlike the plain number 0, which is left out.
  probe::Omits empties;
  empties.Maybe = 0;
  empties.Sub = Inner{};
  empties.List = std::vector<int64_t>{};
  EXPECT_EQ(Encode(empties), R"({"maybe":0,"sub":{"name":"","count":0},"always":"","list":[]})");

  probe::Omits full{"t", -7, true, 8, Inner{"n", 1}, "a", std::vector<int64_t>{1, -2}};
  EXPECT_EQ(Encode(full),
            R"({"text":"t","number":-7,"on":true,"maybe":8,"sub":{"name":"n","count":1},)"
            R"("always":"a","list":[1,-2]})");
}

TEST(JSONMapper, RoundTripsARecord) {
  // The values are ones that are easily damaged on the way: the integer limits, a control
  // character, a character outside the basic plane, U+2028 and a byte that is not UTF-8. How
  // Encode spells them is left open; only what comes back counts.
  Outer o{.Kind = "k<\xFF>",
          .ID = INT64_MIN,
          .Line = UINT64_MAX,
          .Flag = true,
          .Child = {"c\n", 3},
          .Extra = Inner{"\xF0\x9F\x98\x80", -1},
          .Tags = std::vector<std::string>{"", "\xE2\x80\xA8"}};
  // Must run before Kind is changed below, or the stray byte would never reach Encode.
  const std::string text = Encode(o);
  Outer back;
  ASSERT_FALSE(Decode(text, back)) << text;
  o.Kind = "k<\xEF\xBF\xBD>";  // the stray byte travels as U+FFFD
  EXPECT_EQ(back, o);
}

}  // namespace
}  // namespace morvella::json
