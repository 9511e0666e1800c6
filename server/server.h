#pragma once

#include "server/rpc/frame_reader.h"
#include "server/rpc/transport.h"

namespace morvella::server {

// The read loop: serves messages until the input ends or a frame cannot be read. An unforeseen
// failure is logged and ends the loop. Work that can wait for a pause (the problems of a changed
// document) is done once `pending` says no input waits; without it, after every message.
void Serve(const rpc::ReadFn& read, const rpc::WriteFn& write, const rpc::PendingFn& pending = {});

}  // namespace morvella::server
