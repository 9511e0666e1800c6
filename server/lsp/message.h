#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "server/internal/json/mapper.h"

namespace morvella::protocol {

struct Request {
  std::string RPC;  // read, never compared
  int64_t ID = 0;   // 0 when the request has no "id"; string ids are refused
  std::string Method;
};

inline auto jsonFields(std::type_identity<Request>) {
  return json::fields(json::field("jsonrpc", &Request::RPC), json::field("id", &Request::ID),
                      json::field("method", &Request::Method));
}

struct Response {
  std::string RPC;
  std::optional<int64_t> ID;
};

inline auto jsonFields(std::type_identity<Response>) {
  return json::fields(json::field("jsonrpc", &Response::RPC),
                      json::fieldOmitEmpty("id", &Response::ID));
}

struct Notification {
  std::string RPC;
  std::string Method;
};

// A response record `R` with the envelope that every answer carries: "2.0" and the request's id.
template <class R>
R NewResponse(int64_t id) {
  R response;
  response.RPC = "2.0";
  response.ID = id;
  return response;
}

inline auto jsonFields(std::type_identity<Notification>) {
  return json::fields(json::field("jsonrpc", &Notification::RPC),
                      json::field("method", &Notification::Method));
}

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

// The "id" of a request read on its own, as its record reads it (null reads as 0), so that a
// request whose other fields cannot be read is still answered; nullopt when the body has no "id"
// or its "id" is no integer.
std::optional<int64_t> ReadRequestID(const json::Document& body);

}  // namespace morvella::protocol
