#pragma once

#include "server/rpc/frame_reader.h"
#include "server/rpc/transport.h"

namespace morvella::server {

// The read loop: serves messages until the input ends or a frame cannot be read. An unforeseen
// failure is logged and ends the loop.
void Serve(const rpc::ReadFn& read, const rpc::WriteFn& write);

}  // namespace morvella::server
