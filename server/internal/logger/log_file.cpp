/*
 * Joins count and line into one append, then judges by the bytes written what was lost.
 */
#include "server/internal/logger/log_file.h"

namespace morvella::logger {

morvella::Error LogFile::Open(const std::string& dir, const std::string& name, uint64_t limit) {
  return file_.Open(dir, name, limit);
}

void LogFile::Write(std::string_view count, std::string_view line) {
  std::string text(count);
  text += line;
  const std::optional<size_t> done = file_.Append(text);
  // Resetting before counting matters: a whole count followed by a cut line leaves 1, not 0.
  if (done && *done >= count.size()) lost_ = 0;
  if (!done || *done < text.size()) ++lost_;
}

}  // namespace morvella::logger
