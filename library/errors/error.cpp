/*
 * Builds each error as a shared, constant node: one walk over the format makes the message, a
 * second finds the error to wrap, and Is follows those links comparing formats.
 */
#include "library/errors/error.h"

namespace morvella {

struct Error::Node {
  std::string message;
  std::string format;
  Error wrapped;
};

const std::string& Error::Message() const {
  static const std::string empty;
  return node_ ? node_->message : empty;
}

const std::string& Error::Format() const {
  static const std::string empty;
  return node_ ? node_->format : empty;
}

const Error* Error::Unwrap() const { return node_ && node_->wrapped ? &node_->wrapped : nullptr; }

bool Error::Is(std::string_view format) const {
  // An unset error ends the walk at once, so it matches no format, not even an empty one.
  for (const Error* e = this; e && *e; e = e->Unwrap()) {
    if (e->Format() == format) return true;
  }
  return false;
}

std::string formatText(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
    } else {
      // Whatever the verb, it takes the next argument's text; arguments left over are dropped.
      out += (next++)->text;
    }
  }
  return out;
}

Error makeError(std::string_view format, std::initializer_list<FormatArg> args) {
  auto node = std::make_shared<Error::Node>();
  node->message = formatText(format, args);
  node->format = std::string(format);
  // The argument that stands at the first %w is the one kept reachable.
  auto arg = args.begin();
  // Must pair verbs with arguments as formatText does: in "%d%% %w", "%%" takes none, so "%w" gets
  // the second.
  for (size_t i = 0; i + 1 < format.size() && arg != args.end(); ++i) {
    if (format[i] != '%') continue;
    char verb = format[++i];
    if (verb == '%') continue;
    if (verb == 'w' && arg->error) {
      // Copying shares the node, so the wrapped error outlives the caller's object that arg->error
      // points to.
      node->wrapped = *arg->error;
      break;
    }
    ++arg;
  }
  return Error(std::move(node));
}

}  // namespace morvella
