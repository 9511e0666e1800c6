/*
 * Matches object keys to field names and words type mismatches for the record templates, which
 * leave the work that needs no record type here. Nothing is kept between calls.
 */
#include "server/internal/json/mapper.h"

namespace morvella::json {

// `i` advances separately from `name` because one letter may take several bytes: "params" spelt
// with a LONG S is 7 bytes and matches 6 letters.
bool EqualFoldKey(std::string_view key, std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  size_t i = 0;
  for (char want : name) {
    if (i == key.size()) return false;
    const char w = lower(want);
    if (lower(key[i]) == w) {
      i += 1;
    } else if (w == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
      i += 3;
    } else if (w == 's' && key.substr(i, 2) == "\xC5\xBF") {  // U+017F LATIN SMALL LETTER LONG S
      i += 2;
    } else {
      return false;
    }
  }
  // Bytes left over mean a longer key: "params2" stops at 6 of 7.
  return i == key.size();
}

bool HasKey(const Document& doc, std::string_view name) {
  const std::vector<Node>& nodes = doc.nodes;
  if (nodes.empty() || nodes[0].kind != Kind::Object) return false;
  // A key's value is the node after it, and that value's `next` skips anything nested, so only
  // top-level keys are compared.
  for (size_t k = 1; k < nodes[0].next; k = nodes[k + 1].next) {
    const std::string_view key = doc.View(nodes[k]);
    if (key == name || EqualFoldKey(key, name)) return true;
  }
  return false;
}

Error TypeError(const Document& doc, const Node& node, std::string_view type,
                std::string_view key) {
  std::string what;
  switch (node.kind) {
    case Kind::Number:
      // The digits are quoted because a number can fail too: 1.5 for an int64.
      what = "number " + std::string(doc.Raw(node));
      break;
    case Kind::String:
      what = "string";
      break;
    case Kind::Array:
      what = "array";
      break;
    case Kind::Object:
      what = "object";
      break;
    case Kind::True:
    case Kind::False:
      what = "bool";
      break;
    case Kind::Null:
      what = "null";
      break;
  }
  if (key.empty()) return Errorf("json: cannot unmarshal %s into value of type %s", what, type);
  return Errorf("json: cannot unmarshal %s into field %s of type %s", what, key, type);
}

}  // namespace morvella::json
