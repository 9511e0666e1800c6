/*
 * Checks that an error formats its message from printf-like verbs and that %w, unlike %v, links a
 * cause that Unwrap and Is can reach.
 */
#include "library/errors/error.h"

#include <gtest/gtest.h>

namespace morvella {
namespace {

TEST(Error, UnsetByDefault) {
  Error err;
  EXPECT_FALSE(err);
  EXPECT_EQ(err.Message(), "");
  EXPECT_EQ(err.Unwrap(), nullptr);
}

TEST(Error, FormatsVerbs) {
  EXPECT_EQ(Sprintf("%s=%d (%v) 100%%", "n", 42, int64_t{-7}), "n=42 (-7) 100%");
  // A verb with no argument left prints a marker in its place.
  EXPECT_EQ(Sprintf("%s and %s", "one"), "one and %!s(MISSING)");
}

TEST(Error, WrapKeepsCauseReachable) {
  Error cause = Errorf("no such file");
  Error err = Errorf("failed to read file %s: %w", "metadata/en/x.md", cause);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "failed to read file metadata/en/x.md: no such file");
  ASSERT_NE(err.Unwrap(), nullptr);
  EXPECT_EQ(err.Unwrap()->Message(), "no such file");
  EXPECT_TRUE(err.Is("no such file"));
  // Is also matches the unformatted text given to Errorf.
  EXPECT_TRUE(err.Is("failed to read file %s: %w"));
  EXPECT_FALSE(Errorf("plain %v", cause).Unwrap());
}

}  // namespace
}  // namespace morvella
