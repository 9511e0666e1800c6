// The whole server in-process: the input is the byte stream an editor sends, delivered in
// chunks of fuzzed sizes. Every write must be one well-formed frame (a response, or the problems
// of a document), and the error log
// may hold request failures but never a caught crash. An input that starts with "~" is instead a
// script of an editor's steps, from which the frames are written: a few bytes then make texts
// past half a frame, several changes in one message and documents in turn, and each hover must
// answer as plain copies of the texts do.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "server/internal/json/json.h"
#include "server/internal/logger/logger.h"
#include "server/lsp/message.h"
#include "server/server.h"
#include "tests/server/loop/scripted_editor.h"

namespace {

using namespace morvella;

std::string logPath;

// The envelope of what the server writes: an answer, or the one notification it sends.
struct Written {
  std::string RPC;
  std::optional<int64_t> ID;
  std::string Method;
};

auto jsonFields(std::type_identity<Written>) {
  return json::fields(json::field("jsonrpc", &Written::RPC), json::field("id", &Written::ID),
                      json::field("method", &Written::Method));
}

void checkResponse(std::string_view frame) {
  std::optional<std::string_view> body = fuzz::responseBody(frame);
  FUZZ_CHECK(body);
  FUZZ_CHECK(fuzz::isSafeJsonText(*body));
  Written envelope;
  FUZZ_CHECK(!json::Decode(*body, envelope));
  FUZZ_CHECK(envelope.RPC == "2.0");
  FUZZ_CHECK(envelope.ID ? envelope.Method.empty()
                         : envelope.Method == "textDocument/publishDiagnostics");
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

// The script's bytes, read one at a time; zero once they run out.
class Script {
 public:
  explicit Script(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  uint8_t next() { return done() ? 0 : static_cast<uint8_t>(bytes_[at_++]); }

  // Two bytes: the size (below 128 bytes, or from 1 KiB to 128 KiB), which whole lines pass by
  // less than one, and the seed of the lines drawn.
  std::string text() {
    const uint8_t s = next();
    const size_t size = s < 128 ? s : (s - 127) * size_t{1024};
    uint64_t state = next() * 0x9E3779B97F4A7C15ull | 1;
    std::string t;
    while (t.size() < size) {
      state ^= state << 13;  // xorshift64
      state ^= state >> 7;
      state ^= state << 17;
      t += state % 16 == 0 ? model::EscapedLines[(state >> 4) % model::EscapedLines.size()]
                           : model::PlainLines[(state >> 4) % model::PlainLines.size()];
    }
    return t;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// Each step is a byte: its low two bits the kind (open, change, edit, hover), the next two the
// document, one of which has a URI that alone makes a frame large. An open takes a text; a change
// a byte for the number of its changes (up to four) and a text for each; an edit a byte for the
// number of its changes of ranges (one to four, after a whole text when that byte is odd), and for
// each a byte for the line, one for the column, one for the lines and one for the column of the
// end, and a text; a hover two bytes for the line and one for the column.
model::ScriptedEditor editorOf(std::string_view bytes) {
  static const std::string uris[] = {"file:///a.mvl", "file:///b.mvl", "file:///c.mvl",
                                     "file:///" + std::string(20000, 'u') + ".mvl"};
  model::ScriptedEditor editor;
  Script script(bytes);
  while (!script.done()) {
    const uint8_t step = script.next();
    const std::string& uri = uris[(step >> 2) % 4];
    if (step % 4 == 0) {
      editor.open(uri, script.text());
    } else if (step % 4 == 1) {
      std::vector<std::string> texts(script.next() % 5);
      for (std::string& t : texts) t = script.text();
      editor.change(uri, texts);
    } else if (step % 4 == 2) {
      const uint8_t count = script.next();
      std::vector<model::Change> changes;
      if (count % 2 == 1) changes.push_back({std::nullopt, script.text()});
      for (int n = (count >> 1) % 4; n >= 0; --n) {
        const protocol::Position start{script.next(), script.next() % 64u};
        const protocol::Position end{start.Line + script.next() % 4u, script.next() % 64u};
        changes.push_back({protocol::Range{start, end}, script.text()});
      }
      editor.change(uri, changes);
    } else {
      const uint64_t line = script.next() * 256u + script.next();
      editor.hover(uri, line, script.next() % 8);
    }
  }
  return editor;
}

void serveScript(std::string_view bytes) {
  const model::ScriptedEditor editor = editorOf(bytes);
  fuzz::ChunkedInput input(editor.input());
  size_t answered = 0;
  server::Serve([&](char* buf, size_t n) { return input.read(buf, n); },
                [&](std::string_view frame) {
                  checkResponse(frame);
                  FUZZ_CHECK(answered < editor.answers().size());
                  FUZZ_CHECK(frame == editor.answers()[answered]);
                  ++answered;
                });
  // Input cut short by a read failure leaves later hovers unasked.
  if (input.delivered().size() == editor.input().size()) {
    FUZZ_CHECK(answered == editor.answers().size());
  }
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
  if (data.starts_with('~')) {
    serveScript(data.substr(1));
  } else {
    fuzz::ChunkedInput input(data);
    server::Serve([&](char* buf, size_t n) { return input.read(buf, n); }, checkResponse);
  }
  checkAndClearLog();
  return 0;
}
