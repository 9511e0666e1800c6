#pragma once

#include <string>
#include <string_view>

#include "library/errors/error.h"
#include "server/internal/json/mapper.h"
#include "server/internal/json/reader.h"

namespace morvella::json {

// Reads a body that Parse took into `out`, a fresh record, as Decode of its text does.
template <class T>
Error Read(const Document& doc, T& out) {
  return readValue(doc, 0, out, "");
}

// Parses `body` and reads it into `out`, a fresh record. The whole body must be well-formed even
// where its values are ignored; any failure leaves `out` partly filled and returns a set error.
// Only for records that hold no view: the parse they would view ends here, so a record with a
// std::string_view is read with Read from a parse that outlives it (the read loop's ParseInPlace).
template <SelfContained T>
Error Decode(std::string_view body, T& out) {
  Document doc;
  if (Error err = Parse(body, doc)) return err;
  return Read(doc, out);
}

// The compact JSON text of `record`.
template <class T>
std::string Encode(const T& record) {
  std::string out;
  writeValue(out, record);
  return out;
}

}  // namespace morvella::json
