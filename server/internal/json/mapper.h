#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "library/errors/error.h"
#include "server/internal/json/value.h"
#include "server/internal/json/writer.h"

// Maps records to JSON objects and back. A record lists its fields once, in a function
//   auto jsonFields(std::type_identity<R>)
// declared in the record's own namespace, and both directions follow that list:
//   inline auto jsonFields(std::type_identity<HoverRequest>) {
//     return json::fields(json::include<Request>(), json::field("params", &HoverRequest::Params));
//   }
// Field types: std::string, bool, integers and enums over them, records, std::optional<T>
// (absent is null) and std::vector<T>; a std::string_view field views the parsed text when read
// (Document::View) and is valid while that lives.

namespace morvella::json {

// One field: its JSON key, the member it maps to, and whether the writer leaves the key out when
// the value is empty ("", 0, false, absent).
template <class C, class M>
struct Field {
  using Member = M;
  std::string_view key;
  M C::*member;
  bool omitEmpty;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
  return {key, member, false};
}

template <class C, class M>
constexpr Field<C, M> fieldOmitEmpty(std::string_view key, M C::*member) {
  return {key, member, true};
}

// type_identity rather than a pointer or reference, so that a derived record never silently takes
// its base's field list.
template <class T>
concept Record = requires {
  jsonFields(std::type_identity<T>{});
};

template <Record T>
constexpr auto fieldsOf() {
  return jsonFields(std::type_identity<T>{});
}

// An included record: its fields stand in the including record's list, at that place.
template <Record T>
constexpr auto include() {
  return fieldsOf<T>();
}

template <class C, class M>
constexpr auto asFieldTuple(const Field<C, M>& f) {
  return std::tuple{f};
}
template <class... F>
constexpr auto asFieldTuple(const std::tuple<F...>& included) {
  return included;
}

// A record's field list, from fields and included records in order.
template <class... Parts>
constexpr auto fields(const Parts&... parts) {
  return std::tuple_cat(asFieldTuple(parts)...);
}

// True when `key` equals the ASCII field key `name` without regard to letter case, by Unicode
// simple case folding: so the KELVIN SIGN also matches k and the LONG S also matches s.
bool EqualFoldKey(std::string_view key, std::string_view name);

// True when the object at the top of `doc` has a member whose key matches `name` as a record's
// field key is matched: exactly, or without regard to letter case.
bool HasKey(const Document& doc, std::string_view name);

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool isVector = false;
template <class T>
inline constexpr bool isVector<std::vector<T>> = true;

// True when a `T` read from a parse views it: it holds a std::string_view, itself or in a field,
// an optional or a list, at any depth.
template <class T>
consteval bool holdsViews() {
  if constexpr (std::is_same_v<T, std::string_view>) {
    return true;
  } else if constexpr (isOptional<T> || isVector<T>) {
    return holdsViews<typename T::value_type>();
  } else if constexpr (Record<T>) {
    return []<class... F>(std::type_identity<std::tuple<F...>>) {
      return (holdsViews<typename F::Member>() || ...);
    }(std::type_identity<decltype(fieldsOf<T>())>{});
  } else {
    return false;
  }
}

// A type whose values keep nothing of the parse they are read from.
template <class T>
concept SelfContained = !holdsViews<T>();

// ---- Reading

// `key` names the field being read, for error messages; empty at the top.
Error TypeError(const Document& doc, const Node& node, std::string_view type, std::string_view key);

template <class I>
Error readInteger(const Document& doc, const Node& node, I& out, std::string_view key) {
  constexpr std::string_view type = std::is_signed_v<I> ? "int64" : "uint64";
  static_assert(sizeof(I) == 8);
  if (node.kind != Kind::Number) return TypeError(doc, node, type, key);
  // from_chars takes neither a fraction nor an exponent, and an unsigned one takes no sign.
  const std::string_view text = doc.Raw(node);
  I n{};
  auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || stop != text.data() + text.size()) {
    return TypeError(doc, node, type, key);
  }
  out = n;
  return {};
}

template <class T>
Error readValue(const Document& doc, size_t i, T& out, std::string_view key);

// Members are read in order, so a repeated key's last value wins (an object value merging into
// what the earlier one set). Unknown keys are skipped whole.
template <Record T>
Error readRecord(const Document& doc, size_t i, T& out, std::string_view key) {
  const std::vector<Node>& nodes = doc.nodes;
  if (nodes[i].kind != Kind::Object) return TypeError(doc, nodes[i], "object", key);
  const auto list = fieldsOf<T>();
  for (size_t k = i + 1; k < nodes[i].next; k = nodes[k + 1].next) {
    const std::string_view name = doc.View(nodes[k]);
    bool matched = false;
    Error err;
    const auto tryField = [&](const auto& f, bool folded) {
      if (matched || !(folded ? EqualFoldKey(name, f.key) : name == f.key)) return;
      matched = true;
      err = readValue(doc, k + 1, out.*(f.member), f.key);
    };
    std::apply([&](const auto&... f) { (tryField(f, false), ...); }, list);
    std::apply([&](const auto&... f) { (tryField(f, true), ...); }, list);
    if (err) return err;
  }
  return {};
}

// Reads node `i` into `out`, decoding the strings it takes. null empties an optional and leaves
// anything else as it is; a value of another JSON type than the field's fails.
template <class T>
Error readValue(const Document& doc, size_t i, T& out, std::string_view key) {
  const Node& node = doc.nodes[i];
  if constexpr (isOptional<T>) {
    if (node.kind == Kind::Null) {
      out.reset();
      return {};
    }
    if (!out) out.emplace();
    return readValue(doc, i, *out, key);
  } else {
    if (node.kind == Kind::Null) return {};
    if constexpr (std::is_same_v<T, std::string>) {
      if (node.kind != Kind::String) return TypeError(doc, node, "string", key);
      out = doc.Text(node);
      return {};
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      if (node.kind != Kind::String) return TypeError(doc, node, "string", key);
      out = doc.View(node);
      return {};
    } else if constexpr (std::is_same_v<T, bool>) {
      if (node.kind != Kind::True && node.kind != Kind::False) {
        return TypeError(doc, node, "bool", key);
      }
      out = node.kind == Kind::True;
      return {};
    } else if constexpr (std::is_enum_v<T>) {
      std::underlying_type_t<T> n{};
      if (Error err = readInteger(doc, node, n, key)) return err;
      out = static_cast<T>(n);
      return {};
    } else if constexpr (std::is_integral_v<T>) {
      return readInteger(doc, node, out, key);
    } else if constexpr (isVector<T>) {
      // A list replaces what an earlier key of the same name left.
      if (node.kind != Kind::Array) return TypeError(doc, node, "array", key);
      out.clear();
      for (size_t e = i + 1; e < node.next; e = doc.nodes[e].next) {
        if (Error err = readValue(doc, e, out.emplace_back(), key)) return err;
      }
      return {};
    } else {
      return readRecord(doc, i, out, key);
    }
  }
}

// ---- Writing

template <class T>
bool isEmpty(const T& v) {
  if constexpr (isOptional<T>) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                       isVector<T>) {
    return v.empty();
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return v == T{};
  } else {
    return false;  // a record is never empty
  }
}

template <class T>
void writeValue(std::string& out, const T& v);

// Each key of `T` as written, with its quotes and the colon after it, and the comma that comes
// before every field but the first. Made once per record type: keys are the same in every response.
template <Record T>
const auto& writtenKeys() {
  static const auto keys = std::apply(
      [](const auto&... f) {
        const auto written = [](std::string_view key) {
          std::string out = ",";
          AppendString(out, key);
          return out + ':';
        };
        return std::array<std::string, sizeof...(f)>{written(f.key)...};
      },
      fieldsOf<T>());
  return keys;
}

// About the size `v` is written in, with a quarter more for each string's escapes: a list reserves
// it before it is written, rather than regrowing the output step by step as it goes.
template <class T>
size_t writtenSizeHint(const T& v) {
  if constexpr (isOptional<T>) {
    return v ? writtenSizeHint(*v) : 4;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return v.size() + v.size() / 4 + 2;
  } else if constexpr (isVector<T>) {
    size_t size = 2;
    for (const auto& e : v) size += writtenSizeHint(e) + 1;
    return size;
  } else if constexpr (Record<T>) {
    const auto& keys = writtenKeys<T>();
    const auto fields = fieldsOf<T>();
    return [&]<size_t... k>(std::index_sequence<k...>) {
      return (size_t{2} + ... +
              (keys[k].size() + writtenSizeHint(v.*(std::get<k>(fields).member))));
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(fields)>>{});
  } else {
    return 8;  // a number or a bool
  }
}

template <Record T>
void writeRecord(std::string& out, const T& record) {
  const auto& keys = writtenKeys<T>();
  out += '{';
  bool first = true;
  const auto writeField = [&](const auto& f, std::string_view key) {
    const auto& v = record.*(f.member);
    if (f.omitEmpty && isEmpty(v)) return;
    out += first ? key.substr(1) : key;
    first = false;
    writeValue(out, v);
  };
  const auto fields = fieldsOf<T>();
  [&]<size_t... k>(std::index_sequence<k...>) { (writeField(std::get<k>(fields), keys[k]), ...); }
  (std::make_index_sequence<std::tuple_size_v<decltype(fields)>>{});
  out += '}';
}

template <class T>
void writeValue(std::string& out, const T& v) {
  if constexpr (isOptional<T>) {
    if (v) {
      writeValue(out, *v);
    } else {
      out += "null";
    }
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    AppendString(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    writeValue(out, static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_integral_v<T>) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
  } else if constexpr (isVector<T>) {
    out.reserve(out.size() + writtenSizeHint(v));
    out += '[';
    for (size_t e = 0; e < v.size(); ++e) {
      if (e > 0) out += ',';
      writeValue(out, v[e]);
    }
    out += ']';
  } else {
    writeRecord(out, v);
  }
}

}  // namespace morvella::json
