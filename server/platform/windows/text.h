#pragma once

#include <string>
#include <string_view>

namespace morvella::platform {

// UTF-8, the text of the rest of the server, to UTF-16, the text of the system's calls, and back.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// The system's message for the error code `code`, in UTF-8 and without a line end.
std::string ErrorText(unsigned long code);

}  // namespace morvella::platform
