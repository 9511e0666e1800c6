// Completion answers framed around a kept list must be the frames the record itself gives, byte
// for byte, whichever list came before.
#include "server/rpc/completion_frames.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "server/rpc/rpc.h"

namespace morvella::rpc {
namespace {

using protocol::CompletionItem;

protocol::CompletionResponse answer(int64_t id, std::optional<std::vector<CompletionItem>> list) {
  auto r = protocol::NewResponse<protocol::CompletionResponse>(id);
  r.Result = std::move(list);
  return r;
}

TEST(CompletionFrames, EveryFrameIsTheRecordsOwn) {
  CompletionItem each{"@each", protocol::CompletionItemLabelDetails{{}, {}, protocol::CIKSnippet},
                      "each", "Loops over \"items\".\n<li>"};
  CompletionItem end = each;
  end.Label = "@end";
  CompletionItem changedDocument = each;
  changedDocument.Documentation += "!";
  CompletionItem noDetails = each;
  noDetails.LabelDetails.reset();
  const std::vector<CompletionItem> list{each, end};

  const std::vector<protocol::CompletionResponse> answers = {
      answer(1, list),
      answer(2, list),  // the kept list, another id
      answer(3, std::vector<CompletionItem>{}),
      answer(4, std::nullopt),
      answer(5, list),  // kept across answers without a list
      answer(6, std::vector<CompletionItem>{each, changedDocument}),  // one document differs
      answer(7, std::vector<CompletionItem>{each, noDetails}),
      answer(8, std::vector<CompletionItem>{each}),  // shorter
      answer(-9, list),
  };
  CompletionFrames frames;
  for (const protocol::CompletionResponse& a : answers) {
    SCOPED_TRACE(*a.ID);
    EXPECT_EQ(frames.Encode(a), EncodeMessage(a));
  }
}

}  // namespace
}  // namespace morvella::rpc
