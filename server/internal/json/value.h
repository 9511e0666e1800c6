#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvella::json {

enum class Kind : uint8_t { Null, False, True, Number, String, Array, Object };

// One JSON value of a parsed text. The values lie flat in document order: a container is followed
// by its contents, an object's members each as a String node (the key) and then the value. So
// freeing a parsed text is a loop however deep it nests.
struct Node {
  Kind kind;
  size_t next;       // index of the first node after this value and all its contents
  std::string text;  // a string's decoded bytes, or a number's literal as written
};

using Nodes = std::vector<Node>;

}  // namespace morvella::json
