// Times a scripted editor session against the server and against the I/O floor (io_floor, which
// replays the server's recorded answers and does nothing else), in alternating rounds, and prints
// the medians and their ratios to the floor as JSON and as one summary line.
//
//   session_bench [--rounds N] [--json FILE] [--callgrind] [--server P] [--floor P] [--template P]
//   session_bench --emit session|open|hover-last [--template P]   (the input stream, to stdout)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/session/script.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "session_bench: %s\n", message.c_str());
  std::exit(1);
}

double microsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(std::string("write to the child: ") + std::strerror(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads from `fd` until `pending` holds a whole frame, and takes it out.
std::string readFrame(int fd, std::string& pending) {
  for (;;) {
    if (size_t sep = pending.find("\r\n\r\n"); sep != std::string::npos) {
      const size_t length = std::strtoul(pending.c_str() + 16, nullptr, 10);
      if (pending.size() >= sep + 4 + length) {
        std::string frame = pending.substr(0, sep + 4 + length);
        pending.erase(0, frame.size());
        return frame;
      }
    }
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("the child closed its output before answering");
    pending.append(chunk, static_cast<size_t>(n));
  }
}

struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output, or -1 when sent to /dev/null
};

Child spawn(const std::vector<std::string>& argv, const std::string& appData, bool keepOutput) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  if (keepOutput) {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> env{"APPDATA=" + appData};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "APPDATA=", 8) != 0) env.emplace_back(*e);
  }
  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<std::string> args = argv;
  std::vector<char*> argp = pointers(args), envp = pointers(env);
  Child c;
  if (int err = posix_spawnp(&c.pid, argp[0], &actions, nullptr, argp.data(), envp.data())) {
    fail("cannot start " + argv[0] + ": " + std::strerror(err));
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  c.in = in[1];
  if (keepOutput) {
    c.out = out[0];
  } else {
    ::close(out[0]);
  }
  return c;
}

// Ends the child's input, reads whatever it still writes, and reaps it.
rusage finish(Child& c) {
  ::close(c.in);
  if (c.out >= 0) {
    char sink[4096];
    while (::read(c.out, sink, sizeof sink) > 0) {
    }
    ::close(c.out);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(c.pid, &status, 0, &usage) != c.pid) fail("wait4");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the child did not exit with status 0");
  return usage;
}

// The high-water mark of the resident set, from /proc; 0 when it cannot be read.
long vmHwmKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

struct Run {
  double wallUs = 0;
  double initUs = 0;  // spawn to the whole initialize answer
  long peakRssKb = 0;
  std::map<std::string, std::vector<double>> latencies;  // by bucket
  std::vector<std::string> answers;                      // by step; empty for none
};

Run runSession(const std::vector<std::string>& argv, const std::vector<Step>& script,
               const std::string& appData) {
  Run run;
  const Clock::time_point start = Clock::now();
  Child c = spawn(argv, appData, true);
  std::string pending;
  for (const Step& step : script) {
    const Clock::time_point t0 = Clock::now();
    writeAll(c.in, step.frame);
    if (step.expect == Expect::None) {
      run.answers.emplace_back();
      continue;
    }
    std::string answer = readFrame(c.out, pending);
    const double us = microsSince(t0);
    if (step.bucket == "initialize") run.initUs = microsSince(start);
    if (std::string why = checkAnswer(step, answer); !why.empty()) fail(argv[0] + ": " + why);
    run.latencies[step.bucket].push_back(us);
    run.answers.push_back(std::move(answer));
  }
  // Read before the input closes: the process is gone once it sees the end.
  run.peakRssKb = vmHwmKb(c.pid);
  finish(c);
  run.wallUs = microsSince(start);
  return run;
}

void writeRecording(const std::string& path, const std::vector<std::string>& answers) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& a : answers) {
    const uint64_t n = a.size();
    out.write(reinterpret_cast<const char*>(&n), sizeof n);
    out.write(a.data(), static_cast<std::streamsize>(a.size()));
  }
  if (!out) fail("cannot write " + path);
}

// Instructions that callgrind counts for the server over one input stream.
uint64_t callgrindIr(const std::string& server, const std::string& stream,
                     const std::string& appData) {
  const std::string outFile = appData + "/callgrind.out";
  Child c = spawn({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + outFile, server},
                  appData, false);
  writeAll(c.in, stream);
  finish(c);
  std::ifstream in(outFile);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("totals:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  fail("no totals in " + outFile);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest-rank percentile.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::max<size_t>(rank, 1) - 1];
}

// One run's figures by name, so that server and floor line up for the ratios.
std::map<std::string, double> figures(const Run& r) {
  std::map<std::string, double> f{{"wall_us", r.wallUs},
                                  {"spawn_to_initialize_us", r.initUs},
                                  {"peak_rss_kb", static_cast<double>(r.peakRssKb)}};
  for (const auto& [bucket, v] : r.latencies) {
    if (bucket == "initialize") continue;
    f[bucket + ".p50_us"] = percentile(v, 0.50);
    f[bucket + ".p99_us"] = percentile(v, 0.99);
  }
  return f;
}

std::string cpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
  return date;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string jsonObject(const std::map<std::string, double>& f) {
  std::string out = "{";
  for (const auto& [name, value] : f) {
    char num[64];
    std::snprintf(num, sizeof num, "%.3f", value);
    out += (out.size() > 1 ? ", \"" : "\"") + name + "\": " + num;
  }
  return out + "}";
}

struct Options {
  std::string server = MORVELLA_SESSION_SERVER;
  std::string floor = MORVELLA_SESSION_FLOOR;
  std::string templ = MORVELLA_SESSION_TEMPLATE;
  std::string json;
  std::string emit;
  int rounds = 5;
  bool callgrind = false;
};

Options parseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(a + " needs a value");
      return argv[++i];
    };
    if (a == "--server")
      o.server = value();
    else if (a == "--floor")
      o.floor = value();
    else if (a == "--template")
      o.templ = value();
    else if (a == "--json")
      o.json = value();
    else if (a == "--emit")
      o.emit = value();
    else if (a == "--rounds")
      o.rounds = std::max(1, std::atoi(value().c_str()));
    else if (a == "--callgrind")
      o.callgrind = true;
    else
      fail("unknown option " + a);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parseArgs(argc, argv);
  const std::string text = readFile(opt.templ);
  const Session session = buildSession(text, "file://" + fs::absolute(opt.templ).string());

  if (!opt.emit.empty()) {
    const std::vector<Step>* script = opt.emit == "session"      ? &session.full
                                      : opt.emit == "open"       ? &session.openOnly
                                      : opt.emit == "hover-last" ? &session.hoverLast
                                                                 : nullptr;
    if (script == nullptr) fail("--emit takes session, open or hover-last");
    for (const Step& s : *script) std::fwrite(s.frame.data(), 1, s.frame.size(), stdout);
    return 0;
  }

  char dirTemplate[] = "/tmp/morvella-session-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) fail("mkdtemp");
  const std::string appData = dirTemplate;
  const std::string recording = appData + "/answers.bin";

  // A first server run records the answers for the floor and warms the page cache.
  writeRecording(recording, runSession({opt.server}, session.full, appData).answers);

  std::map<std::string, std::vector<double>> server, floor, ratio;
  for (int round = 0; round < opt.rounds; ++round) {
    const auto f = figures(runSession({opt.floor, recording}, session.full, appData));
    const auto s = figures(runSession({opt.server}, session.full, appData));
    for (const auto& [name, value] : s) {
      server[name].push_back(value);
      floor[name].push_back(f.at(name));
      ratio[name].push_back(f.at(name) > 0 ? value / f.at(name) : 0);
    }
  }
  std::map<std::string, double> serverMed, floorMed, ratioMed;
  for (const auto& [name, v] : server) {
    serverMed[name] = median(v);
    floorMed[name] = median(floor[name]);
    ratioMed[name] = median(ratio[name]);
  }

  double irPerByte = 0;
  std::string callgrindJson = "null";
  if (opt.callgrind) {
    auto stream = [](const std::vector<Step>& steps) {
      std::string s;
      for (const Step& step : steps) s += step.frame;
      return s;
    };
    const uint64_t open = callgrindIr(opt.server, stream(session.openOnly), appData);
    const uint64_t hover = callgrindIr(opt.server, stream(session.hoverLast), appData);
    irPerByte = static_cast<double>(hover - open) / static_cast<double>(text.size());
    callgrindJson = "{\"open_ir\": " + std::to_string(open) +
                    ", \"hover_last_ir\": " + std::to_string(hover) +
                    ", \"hover_ir_per_byte\": " + std::to_string(irPerByte) + "}";
  }
  fs::remove_all(appData);

  const bool met = ratioMed["wall_us"] <= 1.5 && ratioMed["spawn_to_initialize_us"] <= 1.5 &&
                   serverMed["peak_rss_kb"] <= 5 * 1024;
  const std::string json =
      "{\"date\": \"" + today() + "\", \"cpu\": \"" + cpuModel() +
      "\", \"cores\": " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) +
      ", \"rounds\": " + std::to_string(opt.rounds) +
      ", \"template_bytes\": " + std::to_string(text.size()) +
      ", \"didopen_frame_bytes\": " + std::to_string(session.openFrameBytes) +
      ",\n \"server\": " + jsonObject(serverMed) + ",\n \"floor\": " + jsonObject(floorMed) +
      ",\n \"ratio\": " + jsonObject(ratioMed) + ",\n \"callgrind\": " + callgrindJson +
      ",\n \"targets_met\": " + (met ? "true" : "false") + "}\n";
  std::fputs(json.c_str(), stdout);
  if (!opt.json.empty()) std::ofstream(opt.json) << json;

  auto r = [&](const std::string& name) { return ratioMed[name]; };
  char irText[64] = "no callgrind";
  if (opt.callgrind) std::snprintf(irText, sizeof irText, "hover %.1f Ir/byte", irPerByte);
  std::printf(
      "session: wall %.2fx floor (%.1f ms vs %.1f ms) | init %.2fx (%.2f ms) | hover p50 %.2fx p99 "
      "%.2fx "
      "(%.0f us) | completion@ p50 %.2fx (%.0f us) | completion p50 %.2fx | change+hover p50 "
      "%.2fx (%.0f us) | peak RSS %.2f MiB | %s | targets %s\n",
      r("wall_us"), serverMed["wall_us"] / 1000, floorMed["wall_us"] / 1000,
      r("spawn_to_initialize_us"), serverMed["spawn_to_initialize_us"] / 1000, r("hover.p50_us"),
      r("hover.p99_us"), serverMed["hover.p50_us"], r("completion_items.p50_us"),
      serverMed["completion_items.p50_us"], r("completion_empty.p50_us"),
      r("hover_after_change.p50_us"), serverMed["hover_after_change.p50_us"],
      serverMed["peak_rss_kb"] / 1024, irText, met ? "met" : "MISSED");
  return 0;
}
