#pragma once

#include <cstdint>
#include <string>

#include "server/internal/json/mapper.h"

namespace morvella::protocol {

// What an answer carries in place of a result when a request fails.
struct ResponseError {
  int64_t Code = 0;
  std::string Message;
};

inline auto jsonFields(std::type_identity<ResponseError>) {
  return json::fields(json::field("code", &ResponseError::Code),
                      json::field("message", &ResponseError::Message));
}

// The JSON-RPC error codes the server answers with.
inline constexpr int64_t MethodNotFound = -32601;
inline constexpr int64_t InvalidParams = -32602;
inline constexpr int64_t InternalError = -32603;

}  // namespace morvella::protocol
