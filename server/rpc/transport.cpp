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
// The frame is built in room kept from the last answer, not taken anew each time, and the value is
// copied once, into the frame: the header's count is known from the envelope's size.
void Transport::answer(int64_t id, std::string_view key, std::string_view value) {
  envelope_.clear();
  json::writeValue(envelope_, protocol::NewResponse<protocol::Response>(id));
  envelope_.pop_back();  // its closing brace, which comes after the value
  envelope_ += ',';
  json::AppendString(envelope_, key);
  envelope_ += ':';
  frame_.clear();
  AppendHeader(frame_, envelope_.size() + value.size() + 1);
  frame_ += envelope_;
  frame_ += value;
  frame_ += '}';
  write_(frame_);
}

}  // namespace morvella::rpc
