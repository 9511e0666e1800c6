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

}  // namespace morvella::protocol
