/*
 * Turns "file:" URIs into paths with "/" between elements, and such paths back into URIs. Decoding
 * checks the scheme, host and absence of a query first, then the decoded bytes.
 */
#include "server/analysis/uri.h"

#include "server/platform/environment.h"

namespace morvella::analysis {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool unreserved(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
         c == '/';
}

}  // namespace

std::optional<std::string> PathOfURI(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size()) return std::nullopt;
  for (size_t i = 0; i < scheme.size(); ++i) {
    if ((uri[i] | (isLetter(uri[i]) ? 0x20 : 0)) != scheme[i]) return std::nullopt;
  }
  uri.remove_prefix(scheme.size());
  // Nine characters go, not ten: the slash stays as the start of the path.
  if (uri.starts_with("localhost/")) uri.remove_prefix(9);
  if (!uri.starts_with('/') || uri.find_first_of("?#") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string path;
  path.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); ++i) {
    // "%41" becomes 4 * 16 + 1 = 65, "A"; a "%" without two hex digits after it stays as written.
    if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 &&
        hexValue(uri[i + 2]) >= 0) {
      path += static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  // Checked after decoding, because "%00" is a NUL only then.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // "/C:/site" names a drive where the system has drives; elsewhere it is a folder named "C:".
  if (path.size() >= 3 && isLetter(path[1]) && path[2] == ':' &&
      platform::IsAbsolute(path.substr(1, 2) + "/")) {
    path.erase(0, 1);
    if (path.size() == 2) path += '/';
  }
  return path;
}

std::string URIOfPath(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  if (!path.starts_with('/')) uri += '/';
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (unreserved(c) || (c == ':' && i == 1 && isLetter(path[0]))) {
      uri += c;
    } else {
      // Unsigned, so that a byte from 0x80 up cannot give a negative index into `hex`.
      const auto b = static_cast<unsigned char>(c);
      uri += '%';
      uri += hex[b >> 4];
      uri += hex[b & 15];
    }
  }
  return uri;
}

}  // namespace morvella::analysis
