// Completion results written around a kept list must be the JSON the record itself gives, byte for
// byte, whichever list came before.
#include "server/lsp/completion_result.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "server/internal/json/json.h"

namespace morvella::protocol {
namespace {

TEST(CompletionResult, EveryResultIsTheRecordsOwn) {
  CompletionItem each{"@each", CompletionItemLabelDetails{{}, {}, CIKSnippet}, "each",
                      "Loops over \"items\".\n<li>"};
  CompletionItem end = each;
  end.Label = "@end";
  CompletionItem changedDocument = each;
  changedDocument.Documentation += "!";
  CompletionItem noDetails = each;
  noDetails.LabelDetails.reset();
  using Items = std::optional<std::vector<CompletionItem>>;
  const std::vector<CompletionItem> list{each, end};

  const std::vector<Items> results = {
      list,
      list,  // the kept list
      std::vector<CompletionItem>{},
      std::nullopt,
      list,                                                // kept across results without a list
      std::vector<CompletionItem>{each, changedDocument},  // one document differs
      std::vector<CompletionItem>{each, noDetails},
      std::vector<CompletionItem>{each},  // shorter
      list,
  };
  CompletionResult written;
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(written.Encode(results[i]), json::Encode(results[i]));
  }
}

}  // namespace
}  // namespace morvella::protocol
