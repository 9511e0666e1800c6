#include "server/internal/memory/prefault.h"

namespace morvella::memory {

// Windows has no call that maps fresh private pages ahead of their first write
// (PrefetchVirtualMemory reads in mapped files), and touching each page costs the same fault: pages
// come in as they fill.
void Prefault(void*, size_t) {}

}  // namespace morvella::memory
