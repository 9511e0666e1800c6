#include "server/internal/memory/prefault.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace morvella::memory {
namespace {

// Which pages of the mapping at `p` are present.
std::vector<bool> present(void* p, size_t pages) {
  std::vector<unsigned char> flags(pages);
  EXPECT_EQ(::mincore(p, pages * static_cast<size_t>(::getpagesize()), flags.data()), 0);
  std::vector<bool> got;
  for (unsigned char f : flags) got.push_back((f & 1) != 0);
  return got;
}

// A range that starts and ends inside pages brings in exactly the pages under it, and what was
// written there stays.
TEST(Prefault, BringsInThePagesUnderTheRangeAndKeepsTheirBytes) {
  if (std::string_view(MORVELLA_EMULATOR) != "") {
    GTEST_SKIP() << "the emulator (" << MORVELLA_EMULATOR
                 << ") takes madvise for a hint and maps nothing";
  }
  const auto page = static_cast<size_t>(::getpagesize());
  void* map = ::mmap(nullptr, 8 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* p = static_cast<char*>(map);
  std::memcpy(p + 2 * page + 10, "kept", 4);
#ifdef MADV_POPULATE_WRITE
  const std::vector<bool> want{false, false, true, true, true, true, false, false};
#else
  const std::vector<bool> want{false, false, true, false, false, false, false, false};
#endif
  Prefault(p + 2 * page + 100, 3 * page);
  EXPECT_EQ(present(map, 8), want);
  EXPECT_EQ(std::memcmp(p + 2 * page + 10, "kept", 4), 0);
  Prefault(p, 0);
  EXPECT_EQ(present(map, 8), want) << "an empty range brings in nothing";
  ::munmap(map, 8 * page);
}

}  // namespace
}  // namespace morvella::memory
