#include "library/kernels/html_tags.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/library/kernels/twins.h"

namespace morvella::kernels {
namespace {

using namespace std::string_literals;

#if defined(__SSE2__)
TEST(HTMLTags, StopMarksMatchByteWise) {
  expectTwinsAgree(tagStopMarksSSE2, blockWidth, isTagStop, "ab<\n@x;=yz\n\n<?A@"s);
}
#endif

TEST(HTMLTags, FindTagStopAtEveryOffset) {
  // A stop and a newline at each pair of places, from every start and to every end: the stop
  // inside the range is found, and the newlines before it are counted.
  const size_t size = 2 * blockWidth + 3;
  for (const char stop : {'<', '@'}) {
    for (size_t at = 0; at <= size; at++) {
      for (size_t newline = 0; newline < size; newline++) {
        std::string text(size, 'x');
        text[newline] = '\n';
        if (at < size) text[at] = stop;
        for (size_t from = 0; from <= size; from++) {
          for (size_t to = from; to <= size; to++) {
            const HTMLStop found = findTagStop(text, from, to);
            const size_t want = at >= from && at < to ? at : to;
            ASSERT_EQ(found.at, want) << from << " " << to << " " << at;
            const bool counted = newline >= from && newline < want && newline != at;
            ASSERT_EQ(found.newlines.count, counted ? 1u : 0u) << from << " " << to << " " << at;
            if (counted) {
              ASSERT_EQ(found.newlines.last, newline);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvella::kernels
