#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvella::analysis {

// The path of a "file:" URI, percent-decoded, with "/" between its elements; on Windows the drive
// letter comes first ("file:///C:/site/page.mvl" and "file:///c%3A/site/page.mvl" are
// "C:/site/page.mvl" and "c:/site/page.mvl"). nullopt for another scheme, another host than none
// or "localhost", a query or fragment, or a path holding a NUL byte.
std::optional<std::string> PathOfURI(std::string_view uri);

// The "file:" URI of an absolute path, each byte other than letters, digits, "-._~/" and a drive
// letter's ":" percent-encoded.
std::string URIOfPath(std::string_view path);

}  // namespace morvella::analysis
