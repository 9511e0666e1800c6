// Which form of the kernels the build runs: the block forms where the target has SSE2, and the
// byte-wise twins where it has not or where the build was configured with
// MORVELLA_BYTEWISE_KERNELS (the asan preset), so that every other test runs on them there.
#include <gtest/gtest.h>

#include "library/kernels/ascii.h"
#include "library/kernels/html_text.h"
#include "library/kernels/json_strings.h"
#include "library/kernels/newlines.h"

namespace morvella::kernels {
namespace {

#if defined(__SSE2__)
constexpr bool wantTwins = MORVELLA_CONFIGURED_BYTEWISE_KERNELS;
#else
constexpr bool wantTwins = true;
#endif

TEST(KernelChoice, EveryKernelRunsTheConfiguredForm) {
  RecordProperty("kernels", wantTwins ? "byte-wise twins" : "SSE2 block forms");
  EXPECT_EQ(newlineMarks == &newlineMarksBytewise, wantTwins);
  EXPECT_EQ(countNewlines == &countNewlinesBytewise, wantTwins);
  EXPECT_EQ(htmlStopMarks == &htmlStopMarksBytewise, wantTwins);
  EXPECT_EQ(jsonDecodeStops == &jsonDecodeStopsBytewise, wantTwins);
  EXPECT_EQ(jsonWriteStops == &jsonWriteStopsBytewise, wantTwins);
  EXPECT_EQ(beyondASCII == &beyondASCIIBytewise, wantTwins);
}

}  // namespace
}  // namespace morvella::kernels
