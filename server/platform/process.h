#pragma once

#include <string_view>

namespace morvella::platform {

// Readies the process before anything is opened or read: standard descriptors that the parent
// left closed are held, so that the log can never become one of them, and a closed output or a
// file-size limit makes writes fail instead of ending the process.
void PrepareProcess();

// Writes `text` to standard error as it is, whatever became of it.
void WriteStandardError(std::string_view text);

}  // namespace morvella::platform
