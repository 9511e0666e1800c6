#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/errors/error.h"
#include "server/internal/json/value.h"

namespace morvella::rpc {

// The envelope of an incoming message, read once, in one pass over the members at the top of its
// body, by the rules a record's fields are read by (a key matched exactly, else without regard to
// letter case; a repeated key's last value wins). The method is read whatever it names; what the
// other members hold matters only to the method's handler, which finds their faults here.
struct Envelope {
  std::string Method;  // empty when the body has none, as in a response from the editor
  bool HasID = false;  // an "id" member stands in the body, whatever its value
  int64_t ID = 0;      // 0 when absent or null
  Error IDFault;       // an "id" that is no integer: a string, a fraction
  Error RPCFault;      // a "jsonrpc" that is no string
  // Each "params" member's value, in order: a repeated one merges into what the earlier left.
  std::vector<uint32_t> Params;

  // The id an answer can carry: only one that was read, as a failure is answered too.
  std::optional<int64_t> AnswerableID() const {
    if (!HasID || IDFault) return std::nullopt;
    return ID;
  }
};

// Reads the envelope of `doc`; fails only where the method cannot be read (the body is no object,
// its "method" no string).
Error ReadEnvelope(const json::Document& doc, Envelope& out);

}  // namespace morvella::rpc
