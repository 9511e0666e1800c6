#include "library/kernels/newlines.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/library/kernels/twins.h"

namespace morvella::kernels {
namespace {

#if defined(__SSE2__)
TEST(Newlines, MarksMatchByteWise) {
  expectTwinsAgree(newlineMarksSSE2, blockWidth, isNewline,
                   "a\n\x0B\t\n\r\n\x8Ax\n\n\x0A\xFF\x0Cz\x09");
}

void expectSameCount(const std::string& text, size_t from, size_t to) {
  const Newlines got = countNewlinesSSE2(text, from, to);
  const Newlines want = countNewlinesBytewise(text, from, to);
  ASSERT_EQ(got.count, want.count) << from << " " << to;
  if (want.count > 0) {
    ASSERT_EQ(got.last, want.last) << from << " " << to;
  }
}

TEST(Newlines, CountMatchesByteWise) {
  // Every byte value at every place of a text that reaches two whole steps and a rest, counted
  // over the whole text and over ranges that begin or end next to the changed byte.
  const std::string base =
      "ab\ncd\n\nefgh\x0B\x09\n\r\nijklmnopqrstuvwxyz0123456789\n\nABCDEFGHIJKLMNOPQRST\nUVWXYZ0123"
      "456789";
  ASSERT_GT(base.size(), 64u + 16u);
  for (size_t at = 0; at < base.size(); at++) {
    for (unsigned b = 0; b < 256; b++) {
      std::string text = base;
      text[at] = static_cast<char>(b);
      SCOPED_TRACE(testing::Message() << at << " " << b);
      ASSERT_NO_FATAL_FAILURE(expectSameCount(text, 0, text.size()));
      ASSERT_NO_FATAL_FAILURE(expectSameCount(text, at, text.size()));
      ASSERT_NO_FATAL_FAILURE(expectSameCount(text, 0, at + 1));
      ASSERT_NO_FATAL_FAILURE(expectSameCount(text, at / 2, at + 1));
    }
  }
}

TEST(Newlines, CountInEveryRange) {
  // A newline at every place of a text that reaches two whole steps and a rest, beside one at its
  // start, at the edges of a step or at its end, counted over every range: the bytes outside the
  // range play no part.
  const size_t size = 2 * 32 + 18;
  for (size_t first = 0; first < size; first++) {
    for (const size_t second : {size_t{0}, size_t{31}, size_t{32}, size - 1}) {
      std::string text(size, 'x');
      text[first] = '\n';
      text[second] = '\n';
      for (size_t from = 0; from <= size; from++) {
        for (size_t to = from; to <= size; to++) {
          ASSERT_NO_FATAL_FAILURE(expectSameCount(text, from, to)) << first << " " << second;
        }
      }
    }
  }
}
#endif

TEST(Newlines, LongRuns) {
  // More newlines than one byte lane can count, and a newline at every other byte.
  const std::string all(3 * 1024 + 7, '\n');
  EXPECT_EQ(countNewlines(all, 0, all.size()).count, all.size());
  EXPECT_EQ(countNewlines(all, 0, all.size()).last, all.size() - 1);
  std::string half;
  for (int i = 0; i < 1000; i++) half += "\na";
  EXPECT_EQ(countNewlines(half, 1, half.size()).count, 999u);
  EXPECT_EQ(countNewlines(half, 1, half.size()).last, half.size() - 2);
  // The last newline many steps before the end of the range.
  std::string early = "\n" + std::string(4000, 'x');
  EXPECT_EQ(countNewlines(early, 0, early.size()).count, 1u);
  EXPECT_EQ(countNewlines(early, 0, early.size()).last, 0u);
}

}  // namespace
}  // namespace morvella::kernels
