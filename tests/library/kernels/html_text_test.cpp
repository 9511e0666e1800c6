#include "library/kernels/html_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/library/kernels/twins.h"

namespace morvella::kernels {
namespace {

using namespace std::string_literals;

#if defined(__SSE2__)
TEST(HTMLText, StopMarksMatchByteWise) {
  expectTwinsAgree(htmlStopMarksSSE2, blockWidth, isHTMLStop, "ab@\n{x\0yz\n\n@{cde"s);
}
#endif

TEST(HTMLText, FindHTMLStopAtEveryOffset) {
  // One stop byte at each place in a run of text, from each start before it; the sizes reach a
  // pair of blocks, a single block and bytes after them.
  for (const char stop : {'@', '{', '\0'}) {
    for (size_t size = 0; size <= 3 * blockWidth + 2; size++) {
      for (size_t at = 0; at <= size; at++) {
        std::string text(size, 'x');
        if (at < size) text[at] = stop;
        for (size_t from = 0; from <= at; from++) {
          const HTMLStop found = findHTMLStop(text, from);
          EXPECT_EQ(found.at, at) << int(stop) << " " << size << " " << from;
          EXPECT_EQ(found.newlines.count, 0u) << int(stop) << " " << size << " " << from;
        }
      }
    }
  }
  // Bytes next to the stop bytes in value are not stops.
  const std::string near = "\x01?A\x0B\x09zx|\xC0\x80\x8A\xFB\xBF";
  EXPECT_EQ(findHTMLStop(near + near, 0).at, 2 * near.size());
}

TEST(HTMLText, FindHTMLStopCountsNewlines) {
  // Newlines at every pair of places, before, at and after a stop, from every start: only those
  // from the start up to the stop count, and the last of them is found.
  const size_t size = 3 * blockWidth + 2;  // a pair of blocks, a single block and bytes after them
  for (size_t first = 0; first < size; first++) {
    for (size_t second = first; second < size; second++) {
      for (size_t stopAt = 0; stopAt <= size; stopAt++) {
        std::string text(size, 'x');
        text[first] = '\n';
        text[second] = '\n';
        if (stopAt < size) text[stopAt] = '@';
        for (size_t from = 0; from <= std::min(stopAt, size - 1); from++) {
          const HTMLStop found = findHTMLStop(text, from);
          uint64_t want = 0;
          size_t last = 0;
          for (size_t i = from; i < found.at; i++) {
            if (text[i] == '\n') {
              want++;
              last = i;
            }
          }
          const std::string where = std::to_string(first) + " " + std::to_string(second) + " " +
                                    std::to_string(stopAt) + " " + std::to_string(from);
          ASSERT_EQ(found.at, stopAt) << where;
          ASSERT_EQ(found.newlines.count, want) << where;
          if (want > 0) {
            ASSERT_EQ(found.newlines.last, last) << where;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvella::kernels
