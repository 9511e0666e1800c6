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
  // A String whose source bytes are not its text as they stand: they hold escapes or bytes beyond
  // ASCII, which may be ill-formed UTF-8.
  bool escaped;
  uint32_t next;  // index of the first node after this value and all its contents
  // Number and String: where the literal lies in the source, a String's without its quotes.
  uint32_t begin;
  uint32_t size;
};

// The text of a String node that holds escapes or bytes beyond ASCII, decoded as the parse
// checked it.
struct Decoded {
  uint32_t begin;  // the node's
  uint32_t size;   // of the text, when it lies in place at `begin`
  bool inPlace;    // the text lies in the source, over its literal; else it is `text`
  std::string text;
};

// A parsed JSON text. It refers to the source text, which must outlive it.
struct Document {
  std::string_view source;
  std::vector<Node> nodes;
  // The decoded Strings, in document order: a record field reads its text from here rather than
  // decoding it again.
  std::vector<Decoded> decoded;

  // A Number's literal as written, or a String's bytes between its quotes, escapes unresolved.
  std::string_view Raw(const Node& node) const { return source.substr(node.begin, node.size); }

  // A String's text, viewed where it lies: escapes resolved, surrogate pairs joined, and each byte
  // of ill-formed UTF-8 and each unpaired surrogate replaced by U+FFFD. In the source where the
  // parse decoded it in place, else in the document; valid while both live.
  std::string_view View(const Node& node) const;
  // The same text, as a string of its own.
  std::string Text(const Node& node) const { return std::string(View(node)); }
};

}  // namespace morvella::json
