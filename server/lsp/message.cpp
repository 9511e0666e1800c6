/*
 * Reads the numeric id out of a message body through a private one-field struct.
 */
#include "server/lsp/message.h"

#include "server/internal/json/json.h"

namespace morvella::protocol {
namespace {

struct RequestID {
  int64_t ID = 0;
};

auto jsonFields(std::type_identity<RequestID>) {
  return json::fields(json::field("id", &RequestID::ID));
}

}  // namespace

std::optional<int64_t> ReadRequestID(const json::Document& body) {
  RequestID request;
  // Zero is a valid id, so absence is told by HasKey, not by the value.
  if (!json::HasKey(body, "id") || json::Read(body, request)) return std::nullopt;
  return request.ID;
}

}  // namespace morvella::protocol
