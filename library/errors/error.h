#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace morvella {

// An error value: returned beside a result, unset on success. A set error carries its message,
// the format it was built from (so callers can tell kinds of failure apart) and, when built with
// "%w", the error it wraps.
class Error {
 public:
  Error() = default;

  explicit operator bool() const { return node_ != nullptr; }
  const std::string& Message() const;
  const std::string& Format() const;
  // The error that "%w" wrapped, or nullptr.
  const Error* Unwrap() const;
  // True when this error, or one it wraps, was built from `format`.
  bool Is(std::string_view format) const;

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;

  friend Error makeError(std::string_view format, std::initializer_list<struct FormatArg> args);
};

// One argument of a printf-style format, already turned into its text.
struct FormatArg {
  FormatArg(std::string_view s) : text(s) {}
  FormatArg(const std::string& s) : text(s) {}
  FormatArg(const char* s) : text(s) {}
  FormatArg(const Error& e) : text(e ? e.Message() : "<nil>"), error(&e) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T n)
      : text(std::to_string(n)) {}
  FormatArg(bool b) : text(b ? "true" : "false") {}

  std::string text;
  const Error* error = nullptr;
};

// printf-style formatting: %s, %v and %d print an argument's text, %w prints a wrapped error's
// message, %% prints a percent sign. A missing argument prints as "%!v(MISSING)".
std::string formatText(std::string_view format, std::initializer_list<FormatArg> args);
Error makeError(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return formatText(format, {FormatArg(args)...});
}

// Builds a set error; the first argument printed with %w is kept as the wrapped error.
template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  return makeError(format, {FormatArg(args)...});
}

}  // namespace morvella
