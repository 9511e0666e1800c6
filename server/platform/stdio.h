#pragma once

#include <cstddef>
#include <string_view>

namespace morvella::platform {

// Standard input and output as bytes: no line ends are changed on any system (frames hold CR LF).

// Reads standard input, retrying reads interrupted by a signal and waiting on a non-blocking
// input that has nothing yet; 0 at its end.
long readStdin(char* buf, size_t n);

// Whether standard input has bytes that a read would return at once (or its end, which a read
// would report at once).
bool stdinPending();

// Writes `frame` to standard output. A closed or failing output loses the response; the
// server goes on.
void writeStdout(std::string_view frame);

}  // namespace morvella::platform
