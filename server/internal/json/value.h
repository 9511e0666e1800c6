#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvella::json {

enum class Kind : uint8_t { Null, False, True, Number, String, Array, Object };

// One JSON value of a parsed text. Nodes lie flat in document order: a container is followed by
// its contents, an object's members each as a String node (the key) and then the value. So freeing
// a parsed text is a loop however deep it nests, and a node is small.
struct Node {
  Kind kind;
  bool decoded;   // a String whose text differs from its source bytes (escapes, bad UTF-8)
  uint32_t next;  // index of the first node after this value and all its contents
  // Number and String: the text's offset and length in the source; a decoded String's text is
  // Document::decoded[begin] instead.
  uint32_t begin;
  uint32_t size;
};

// A parsed JSON text. It refers to the source text, which must outlive it.
struct Document {
  std::string_view source;
  std::vector<Node> nodes;
  std::vector<std::string> decoded;

  // A String's decoded text, or a Number's literal as written.
  std::string_view Text(const Node& node) const {
    if (node.decoded) return decoded[node.begin];
    return source.substr(node.begin, node.size);
  }

  // A String's text as an owned string: moved out when it had to be decoded, so a long document
  // text is not copied again; the node must not be read after.
  std::string Take(Node& node) {
    if (node.decoded) return std::move(decoded[node.begin]);
    return std::string(source.substr(node.begin, node.size));
  }
};

}  // namespace morvella::json
