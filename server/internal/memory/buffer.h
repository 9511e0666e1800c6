#pragma once

#include <cstddef>
#include <memory>

namespace morvella::memory {

// A buffer of bytes with its size, owned by one holder at a time: a frame goes from the reader
// that filled it to the document text that lies in it, and back.
struct Buffer {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
};

}  // namespace morvella::memory
