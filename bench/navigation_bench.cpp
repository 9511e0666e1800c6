// Go-to and name completion beside a hover, each a whole request through the dispatcher (its
// JSON read, served, its answer written), on a workspace of 1,000 templates: warm (every file
// read and every folder listed before) and cold (a fresh server's first request); and the memory
// that the workspace keeps per template name.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/analysis/uri.h"
#include "server/dispatch.h"
#include "server/internal/json/writer.h"
#include "server/internal/logger/logger.h"
#include "server/rpc/rpc.h"
#include "server/rpc/transport.h"

namespace {

namespace fs = std::filesystem;
using namespace morvella;

constexpr int templates = 1000;

// 10 layouts, 490 components in 7 folders, 500 pages; removed at exit.
struct Tree {
  fs::path root;
  Tree() {
    std::random_device random;
    root =
        fs::canonical(fs::temp_directory_path()) / ("morvella-bench-" + std::to_string(random()));
    auto write = [&](const std::string& relative, const std::string& text) {
      fs::create_directories((root / relative).parent_path());
      std::ofstream(root / relative) << text;
    };
    for (int i = 0; i < 10; ++i) {
      write(
          "layouts/l" + std::to_string(i) + ".mvl",
          "<html><title>@reserve(\"title\")</title>@reserve(\"body\")@reserve(\"foot\")</html>\n");
    }
    for (int i = 0; i < 490; ++i) {
      write("components/g" + std::to_string(i % 7) + "/c" + std::to_string(i) + ".mvl",
            "<div>@slot(\"x\")@end</div>\n");
    }
    for (int i = 0; i < 500; ++i) write("pages/p" + std::to_string(i) + ".mvl", "<p></p>\n");
  }
  ~Tree() { fs::remove_all(root); }
  std::string uri(const std::string& relative) const {
    return analysis::URIOfPath((root / relative).generic_string());
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

// A page as one is written: a layout, places filled, components between its HTML.
std::string page() {
  std::string text = "@use(\"layouts/l3\")\n@insert(\"title\", \"Home\")\n@insert(\"body\")\n";
  for (int i = 0; i < 40; ++i) {
    text +=
        "  <section class=\"s\"><h2>{{ post.title }}</h2>\n"
        "  @component(\"components/g" +
        std::to_string(i % 7) + "/c" + std::to_string(i * 7 % 490) +
        "\", {post: post})\n  </section>\n";
  }
  text += "  @insert(\"\")\n@end\n";
  return text;
}

std::string message(std::string_view method, std::string_view params) {
  return R"({"jsonrpc":"2.0","id":2,"method":")" + std::string(method) + R"(","params":)" +
         std::string(params) + "}";
}

std::string at(std::string_view method, int line, int character) {
  std::string params = R"({"textDocument":{"uri":)";
  json::AppendString(params, tree().uri("pages/p1.mvl"));
  params += R"(},"position":{"line":)" + std::to_string(line) + R"(,"character":)" +
            std::to_string(character) + "}}";
  return message(method, params);
}

// A server that has been told of the workspace and has the page open.
struct Server {
  rpc::Transport transport{[](char*, size_t) -> long { return 0; }, [](std::string_view) {}};
  std::unique_ptr<server::Session> session = std::make_unique<server::Session>();

  Server() {
    std::string root;
    json::AppendString(root, tree().uri(""));
    send(message("initialize", R"({"rootUri":)" + root +
                                   R"(,"capabilities":{"textDocument":{"definition":{},)"
                                   R"("completion":{},"hover":{}}}})"));
    std::string open =
        R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":)";
    json::AppendString(open, tree().uri("pages/p1.mvl"));
    open += R"(,"text":)";
    json::AppendString(open, page());
    send(open + "}}}");
  }
  void send(std::string body) {
    const rpc::DecodedMessage m = rpc::DecodeMessage(body);
    server::handleMessage(transport, *session, m);
  }
};

// The requests: a hover on a directive, go-to on a component's name and on an @insert's, the
// names in a components folder, and the places still to fill.
const std::string hover = at("textDocument/hover", 1, 3);
const std::string toComponent = at("textDocument/definition", 4, 20);
const std::string toReserve = at("textDocument/definition", 1, 11);
const std::string names = at("textDocument/completion", 4, 28);
const std::string places = at("textDocument/completion", 123, 11);

void warm(benchmark::State& state, const std::string* request) {
  logger::initLoggers();
  Server s;
  s.send(*request);
  for (auto _ : state) s.send(*request);
}

void cold(benchmark::State& state, const std::string* request) {
  logger::initLoggers();
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Server>();
    state.ResumeTiming();
    s->send(*request);
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}

// The heap that the workspace keeps for its names once every components folder has been listed.
void namesMemory(benchmark::State& state) {
  logger::initLoggers();
  size_t bytes = 0;
  for (auto _ : state) {
    Server s;
    const std::string uri = tree().uri("pages/p1.mvl");
    const size_t before = mallinfo2().uordblks;
    for (int g = 0; g < 7; ++g) {
      benchmark::DoNotOptimize(
          s.session->workspace.NamesIn(uri, "components/g" + std::to_string(g) + "/"));
    }
    bytes = mallinfo2().uordblks - before;
  }
  state.counters["bytes_per_name"] = static_cast<double>(bytes) / 490;
}

BENCHMARK_CAPTURE(warm, hover, &hover);
BENCHMARK_CAPTURE(warm, definition_component, &toComponent);
BENCHMARK_CAPTURE(warm, definition_reserve, &toReserve);
BENCHMARK_CAPTURE(warm, completion_names, &names);
BENCHMARK_CAPTURE(warm, completion_places, &places);
BENCHMARK_CAPTURE(cold, definition_component, &toComponent)->Iterations(20);
BENCHMARK_CAPTURE(cold, completion_names, &names)->Iterations(20);
BENCHMARK(namesMemory)->Iterations(1);

}  // namespace
