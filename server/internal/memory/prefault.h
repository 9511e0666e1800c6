#pragma once

#include <cstddef>

namespace morvella::memory {

// Makes the pages under [p, p + n) present and writable in one system call where the system can,
// before the bytes are written. A fresh page otherwise costs a fault at its first write, several
// microseconds each on a virtual machine, and a document's frame fills sixteen of them in a row.
// Only page tables change: the bytes stay as they are. Does nothing where the call is not known or
// fails. On pages already present it still costs a system call, so it suits memory known to be
// fresh, as a buffer that has just grown.
void Prefault(void* p, size_t n);

}  // namespace morvella::memory
