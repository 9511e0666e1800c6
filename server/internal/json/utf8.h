#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvella::json {

// U+FFFD in UTF-8: what stands in for a byte of ill-formed UTF-8 or an unpaired surrogate.
inline constexpr std::string_view replacementChar = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence that starts at s[i], or 0 when the byte there
// starts none: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t WellFormedLength(std::string_view s, size_t i);

// Writes the UTF-8 bytes of the code point `r` (at most U+10FFFF, not a surrogate) at `out` and
// returns the end of what it wrote.
char* PutRune(char* out, char32_t r);

}  // namespace morvella::json
