// The whole server in-process: the input is the byte stream an editor sends, delivered in
// chunks of fuzzed sizes. Every write must be one well-formed response frame, and the error log
// may hold request failures but never a caught crash.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "server/internal/json/json.h"
#include "server/internal/logger/logger.h"
#include "server/lsp/message.h"
#include "server/server.h"

namespace {

using namespace morvella;

std::string logPath;

void checkResponse(std::string_view frame) {
  std::optional<std::string_view> body = fuzz::responseBody(frame);
  FUZZ_CHECK(body);
  FUZZ_CHECK(fuzz::isSafeJsonText(*body));
  protocol::Response envelope;
  FUZZ_CHECK(!json::Decode(*body, envelope));
  FUZZ_CHECK(envelope.RPC == "2.0" && envelope.ID);
}

// Failures of requests are logged one line each; "Recovered from panic" means an exception
// escaped a handler, which is a bug the fuzzer must report.
void checkAndClearLog() {
  std::ifstream in(logPath, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("[ERROR] ") || line.find("Recovered from panic") != std::string::npos) {
      std::fprintf(stderr, "unexpected log line: %s\n", line.c_str());
      std::abort();
    }
  }
  // The logger appends, so its next line lands at the start of the emptied file.
  FUZZ_CHECK(::truncate(logPath.c_str(), 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::string dir = "/tmp/morvella-fuzz-XXXXXX";
  if (!::mkdtemp(dir.data())) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  ::setenv("APPDATA", dir.c_str(), 1);
  logger::initLoggers();
  logPath = logger::getLogPath();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  fuzz::ChunkedInput input(data);
  server::Serve([&](char* buf, size_t n) { return input.read(buf, n); }, checkResponse);
  checkAndClearLog();
  return 0;
}
