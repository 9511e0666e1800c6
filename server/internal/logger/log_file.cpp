#include "server/internal/logger/log_file.h"

namespace morvella::logger {

morvella::Error LogFile::Open(const std::string& dir, const std::string& name, uint64_t limit) {
  limit_ = limit;
  if (morvella::Error err = file_.Open(dir, name)) return err;
  file_.Settle(limit_);
  return {};
}

void LogFile::Write(std::string_view count, std::string_view line) {
  if (!file_.Settle(limit_)) {
    ++lost_;
    return;
  }
  // A line cut short before, by this server or by another sharing the log, is ended first, so
  // that this one starts on a line of its own.
  std::string text = file_.EndsMidLine().value_or(midLine_) ? "\n" : "";
  const size_t lineAt = text.size() + count.size();
  text += count;
  text += line;
  const size_t done = file_.Append(text);
  if (done > 0) midLine_ = text[done - 1] != '\n';
  if (done >= lineAt) lost_ = 0;
  if (done < text.size()) ++lost_;
  // Moved aside right after the line that passed the bound, so that a server that logs no more
  // leaves the log within it.
  file_.MoveAsideWhenFull(limit_);
}

}  // namespace morvella::logger
