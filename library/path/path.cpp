#include "library/path/path.h"

#include <algorithm>
#include <vector>

namespace morvella::path {

namespace {

// A clean path has no empty, "." or ".." element and no trailing slash; most paths that reach
// Clean already are, and then need no rebuilding.
bool isClean(std::string_view path) {
  if (path.empty() || (path.size() > 1 && path.back() == '/')) return false;
  size_t start = path.front() == '/' ? 1 : 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string_view name = path.substr(start, end - start);
    if (name.empty() ? path.size() > 1 : (name == "." || name == "..")) return false;
    start = end + 1;
  }
  return true;
}

// Clean's result for a path that is not clean already.
std::string rebuilt(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  std::string_view rest = path;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (name != ".." || !rooted) {
      // Above the root ".." goes nowhere; in a relative path it has to stay.
      kept.push_back(name);
    }
  }
  std::string clean = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) clean += '/';
    clean += kept[i];
  }
  return clean.empty() ? "." : clean;
}

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// Clean's result for a Windows path: its root as given, then its elements joined by "\\".
std::string cleanWindows(std::string_view path) {
  auto separator = [&](size_t i) { return i < path.size() && isWindowsSeparator(path[i]); };
  std::string root;
  size_t rest = 0;
  bool literal = false;
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
    root = path.substr(0, 4);
    rest = 4;
    literal = true;
  } else if (separator(0) && separator(1) && path.size() > 2 && !separator(2)) {
    // "\\server\share\": ".." goes no higher than the share.
    root = "\\\\";
    rest = 2;
    for (int names = 0; names < 2 && rest < path.size(); ++names) {
      const size_t end = std::min(path.find_first_of("\\/", rest), path.size());
      if (names > 0) root += '\\';
      root.append(path, rest, end - rest);
      rest = std::min(end + 1, path.size());
    }
    root += '\\';
  } else if (path.size() >= 2 && path[1] == ':' &&
             ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) {
    root = path.substr(0, 2);
    rest = 2;
    if (separator(2)) {
      root += '\\';
      rest = 3;
    }
  } else if (separator(0)) {
    root = "\\";
    rest = 1;
  }
  const bool rooted = !root.empty() && root.back() == '\\';
  std::vector<std::string_view> kept;
  for (size_t from = rest; from < path.size();) {
    size_t end = from;
    while (end < path.size() && !(literal ? path[end] == '\\' : isWindowsSeparator(path[end])))
      ++end;
    std::string_view name = path.substr(from, end - from);
    from = end + 1;
    if (name.empty() || (name == "." && !literal)) continue;
    if (name == ".." && !literal && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (name != ".." || literal || !rooted) {
      kept.push_back(name);
    }
  }
  std::string clean = root;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) clean += '\\';
    clean += kept[i];
  }
  return clean.empty() ? "." : clean;
}

}  // namespace

std::string Clean(std::string_view path, Style style) {
  if (style == Style::Windows) return cleanWindows(path);
  if (isClean(path)) return std::string(path);
  return rebuilt(path);
}

std::string Join(std::initializer_list<std::string_view> elements, Style style) {
  // The parts are written into one allocation of the most they can take.
  size_t size = 0;
  for (std::string_view e : elements) size += e.size() + 1;
  std::string joined(size, '\0');
  size_t w = 0;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (w > 0) joined[w++] = style == Style::Windows ? '\\' : '/';
    e.copy(joined.data() + w, e.size());
    w += e.size();
  }
  joined.resize(w);
  if (style == Style::Windows) return joined.empty() ? joined : cleanWindows(joined);
  // Joined clean parts are mostly clean already, and then are returned without a copy.
  if (joined.empty() || isClean(joined)) return joined;
  return rebuilt(joined);
}

std::string Dir(std::string_view path, Style style) {
  size_t slash = path.find_last_of(style == Style::Windows ? "\\/" : "/");
  if (slash == std::string_view::npos) return ".";
  return Clean(path.substr(0, slash + 1), style);
}

}  // namespace morvella::path
