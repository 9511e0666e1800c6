// The I/O floor of a session: reads the same frames the server would and writes the answers that
// the server gave to them, recorded by session_bench. It does nothing else, so its times are what
// pipes, process start and the driver cost on their own.
//
// The recording is a sequence of records, one per input frame in order: an 8-byte length in host
// order, then that many bytes of response frame (none for a frame that had no answer).

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The largest frame the server reads: a header within 64 KiB and a body of up to 16 MiB.
constexpr size_t maxFrame = 65536 + 16 * 1024 * 1024;
constexpr char separator[] = "\r\n\r\n";
constexpr size_t labelLen = 16;  // "Content-Length: "

char buf[maxFrame];

void writeAll(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Length of the first whole frame in buf[0, end), or 0 when it is not all there yet.
size_t frameLength(size_t end) {
  const char* sep = static_cast<const char*>(memmem(buf, end, separator, 4));
  if (sep == nullptr) return 0;
  const size_t bodyStart = static_cast<size_t>(sep - buf) + 4;
  const size_t length = std::strtoul(buf + labelLen, nullptr, 10);
  return end - bodyStart >= length ? bodyStart + length : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return 2;
  const auto size = static_cast<size_t>(st.st_size);
  // Mapped rather than read, so that start-up does not pay for answers it has not reached.
  const char* rec =
      size == 0 ? nullptr
                : static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
  if (size != 0 && rec == MAP_FAILED) return 2;
  size_t at = 0;

  size_t end = 0;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf + end, maxFrame - end);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    end += static_cast<size_t>(n);
    while (size_t len = frameLength(end)) {
      if (at + 8 <= size) {
        uint64_t answer;
        std::memcpy(&answer, rec + at, 8);
        at += 8;
        writeAll(rec + at, answer);
        at += answer;
      }
      std::memmove(buf, buf + len, end - len);
      end -= len;
    }
    if (end == maxFrame) return 0;  // a frame too large for the server too
  }
}
