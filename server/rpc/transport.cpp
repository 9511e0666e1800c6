#include "server/rpc/transport.h"

#include <string>

#include "server/internal/json/json.h"
#include "server/rpc/rpc.h"

namespace morvella::rpc {

Transport::Transport(ReadFn read, WriteFn write, PendingFn pending)
    : reader_(std::move(read)), write_(std::move(write)), pending_(std::move(pending)) {}

void Transport::Reply(int64_t id, std::string_view result) { answer(id, "result", result); }

void Transport::ReplyError(int64_t id, const protocol::ResponseError& error) {
  answer(id, "error", json::Encode(error));
}

void Transport::Notify(std::string_view method, std::string_view params) {
  envelope_ = R"({"jsonrpc":"2.0","method":)";
  json::AppendString(envelope_, method);
  envelope_ += R"(,"params":)";
  send(params);
}

// Every answer's envelope is written here: the protocol version and the id, then what it carries.
void Transport::answer(int64_t id, std::string_view key, std::string_view value) {
  envelope_ = R"({"jsonrpc":"2.0","id":)";
  json::writeValue(envelope_, id);
  envelope_ += ',';
  json::AppendString(envelope_, key);
  envelope_ += ':';
  send(value);
}

// The frame is built in room kept from the last message, not taken anew each time, and the value
// is copied once, into the frame: the header's count is known from the envelope's size.
void Transport::send(std::string_view value) {
  frame_.clear();
  AppendHeader(frame_, envelope_.size() + value.size() + 1);
  frame_ += envelope_;
  frame_ += value;
  frame_ += '}';
  write_(frame_);
}

}  // namespace morvella::rpc
