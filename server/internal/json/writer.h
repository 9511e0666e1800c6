#pragma once

#include <string>
#include <string_view>

namespace morvella::json {

// Appends `s` as a JSON string literal. Besides the escapes JSON requires, "<", ">" and "&" and
// U+2028/U+2029 are escaped so the text is safe inside HTML and JavaScript, and each byte of
// ill-formed UTF-8 is written as \ufffd.
void AppendString(std::string& out, std::string_view s);

}  // namespace morvella::json
