#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "server/rpc/frame_reader.h"

namespace morvella::server {

// Receives one whole response frame; what happens to it is the writer's business.
using WriteFn = std::function<void(std::string_view frame)>;

// Largest frame, header and separator included, that the server reads.
inline constexpr size_t maxFrameSize = 65536;

// The read loop: serves frames until the input ends or a frame cannot be read. An unforeseen
// failure is logged and ends the loop.
void Serve(const rpc::ReadFn& read, const WriteFn& writer);

// Writes `frame` to standard output. A closed or failing output loses the response; the
// server goes on.
void writeStdout(std::string_view frame);

}  // namespace morvella::server
