#pragma once

#include <string>

#include "server/internal/json/mapper.h"

namespace morvella::rpc {

// What the read loop needs of any incoming body before the dispatcher picks its record.
struct BaseMessage {
  std::string Method;  // empty when the body has none, as in a response from the editor
};

inline auto jsonFields(std::type_identity<BaseMessage>) {
  return json::fields(json::field("method", &BaseMessage::Method));
}

}  // namespace morvella::rpc
