#pragma once

#include <cstddef>
#include <string_view>

namespace morvella::rpc {

// Reads standard input, retrying reads interrupted by a signal and waiting on a non-blocking
// input that has nothing yet.
long readStdin(char* buf, size_t n);

// Writes `frame` to standard output. A closed or failing output loses the response; the
// server goes on.
void writeStdout(std::string_view frame);

}  // namespace morvella::rpc
