#pragma once

#include <cstdint>
#include <string>

#include "server/internal/json/mapper.h"

namespace morvella::protocol {

// Lines from StartLine to EndLine fold; the editor keeps StartLine in sight.
struct FoldingRange {
  uint64_t StartLine = 0;
  uint64_t EndLine = 0;
  std::string Kind;  // "comment" for a comment; empty for a block or an element

  bool operator==(const FoldingRange&) const = default;
};

inline auto jsonFields(std::type_identity<FoldingRange>) {
  return json::fields(json::field("startLine", &FoldingRange::StartLine),
                      json::field("endLine", &FoldingRange::EndLine),
                      json::fieldOmitEmpty("kind", &FoldingRange::Kind));
}

}  // namespace morvella::protocol
