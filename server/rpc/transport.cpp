#include "server/rpc/transport.h"

#include <string>

#include "server/internal/json/json.h"
#include "server/rpc/rpc.h"

namespace morvella::rpc {

Transport::Transport(ReadFn read, WriteFn write)
    : reader_(std::move(read)), write_(std::move(write)) {}

void Transport::Reply(int64_t id, std::string_view result) { answer(id, "result", result); }

void Transport::ReplyError(int64_t id, const protocol::ResponseError& error) {
  answer(id, "error", json::Encode(error));
}

// Every answer's envelope is written here: the protocol version and the id, then what it carries.
void Transport::answer(int64_t id, std::string_view key, std::string_view value) {
  std::string body = json::Encode(protocol::NewResponse<protocol::Response>(id));
  body.pop_back();  // the envelope's closing brace
  body += ',';
  json::AppendString(body, key);
  body += ':';
  body += value;
  body += '}';
  write_(Frame(body));
}

}  // namespace morvella::rpc
