#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "library/errors/error.h"
#include "server/lsp/message.h"
#include "server/rpc/frame_reader.h"

namespace morvella::rpc {

// Receives one whole frame; what happens to it is the writer's business.
using WriteFn = std::function<void(std::string_view frame)>;

// The server's end of the conversation: bodies of the frames that come in, and answers framed and
// written whole, each in one write. Knows nothing of methods.
class Transport {
 public:
  Transport(ReadFn read, WriteFn write);

  // The next message's body, valid until the next call and the caller's to write over; nullopt
  // once the input is over or a frame cannot be read.
  std::optional<std::span<char>> Next() { return reader_.Next(); }
  // The frame that holds `text`, a large part of the last body, for the caller to keep; null
  // where the text is better copied.
  memory::Buffer Keep(std::string_view text) { return reader_.Release(text); }
  // Gives back a frame that Keep handed over, once its text is no longer needed; it takes the
  // message after the one in hand.
  void Recycle(memory::Buffer frame) { reader_.Recycle(std::move(frame)); }
  // Why the input stopped being read, when an editor deserves a log line about it.
  const Error& Fault() const { return reader_.Fault(); }

  // Answers the request `id` with `result`, a JSON text.
  void Reply(int64_t id, std::string_view result);
  // Answers the request `id` with an error.
  void ReplyError(int64_t id, const protocol::ResponseError& error);

 private:
  // Writes the answer to `id` that carries `value`, a JSON text, under `key`.
  void answer(int64_t id, std::string_view key, std::string_view value);

  FrameReader reader_;
  WriteFn write_;
  std::string envelope_;
  std::string frame_;
};

}  // namespace morvella::rpc
