#include "server/internal/memory/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace morvella::memory {

// MADV_POPULATE_WRITE is Linux's (5.14 and later); elsewhere pages come in at their first write.
void Prefault(void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  if (n == 0) return;
  // The pages that hold the range are mapped whole, so the range may widen to them.
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  const auto end = reinterpret_cast<uintptr_t>(p) + n;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace morvella::memory
