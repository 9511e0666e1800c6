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
// The body and the frame are built in room kept from the last answer, not taken anew each time.
void Transport::answer(int64_t id, std::string_view key, std::string_view value) {
  body_.clear();
  json::writeValue(body_, protocol::NewResponse<protocol::Response>(id));
  body_.pop_back();  // the envelope's closing brace
  body_ += ',';
  json::AppendString(body_, key);
  body_ += ':';
  body_ += value;
  body_ += '}';
  frame_.clear();
  AppendFrame(frame_, body_);
  write_(frame_);
}

}  // namespace morvella::rpc
