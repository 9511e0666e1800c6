// Times a scripted editor session against the server and against the I/O floor (io_floor, which
// replays the server's recorded answers and does nothing else), in alternating rounds, and prints
// the medians and their ratios to the floor as JSON and as a table.
//
//   session_bench [--rounds N] [--json FILE] [--callgrind] [--server P] [--baseline P]
//                 [--floor P] [--template P]
//   session_bench --emit session|open|hover-last|hovers [--template P]   (the input, to stdout)
//
// With --baseline, a second server build (the commit before a change, say) plays in the same
// rounds, and the table shows both beside the floor.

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
#include <optional>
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
  bool byRanges = false;                                 // the server asked for changes of ranges
};

Run runSession(const std::vector<std::string>& argv, const std::vector<Step>& script,
               const std::string& appData) {
  Run run;
  const Clock::time_point start = Clock::now();
  Child c = spawn(argv, appData, true);
  std::string pending;
  // Whether the server asked for changes of ranges; a change is sent whole to one that did not.
  bool byRanges = false;
  // A notification with a bucket times the request that follows it from its own write.
  std::optional<Clock::time_point> notified;
  for (const Step& step : script) {
    const Clock::time_point t0 = Clock::now();
    writeAll(c.in, byRanges || step.wholeFrame.empty() ? step.frame : step.wholeFrame);
    if (step.expect == Expect::None) {
      if (!step.bucket.empty() && !notified) notified = t0;
      run.answers.emplace_back();
      continue;
    }
    std::string answer = readFrame(c.out, pending);
    const double us = microsSince(notified.value_or(t0));
    notified.reset();
    if (step.bucket == "initialize") {
      run.initUs = microsSince(start);
      byRanges = answer.find(R"("change":2)") != std::string::npos;
      run.byRanges = byRanges;
    }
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

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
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
  std::string baseline;  // another server build, run beside the server; none when empty
  std::string templ = MORVELLA_SESSION_TEMPLATE;
  std::string json;
  std::string emit;
  int rounds = 5;
  int sizeRounds = 5;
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
    else if (a == "--baseline")
      o.baseline = value();
    else if (a == "--template")
      o.templ = value();
    else if (a == "--json")
      o.json = value();
    else if (a == "--emit")
      o.emit = value();
    else if (a == "--rounds")
      o.rounds = std::max(1, std::atoi(value().c_str()));
    else if (a == "--size-rounds")
      o.sizeRounds = std::max(1, std::atoi(value().c_str()));
    else if (a == "--callgrind")
      o.callgrind = true;
    else
      fail("unknown option " + a);
  }
  return o;
}

// A program that plays the session: the floor, or a server build.
struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> lastArgv;  // for the open and the hover at the end, when it differs
};

std::string stream(const std::vector<Step>& steps, bool byRanges = true) {
  std::string s;
  for (const Step& step : steps) {
    s += byRanges || step.wholeFrame.empty() ? step.frame : step.wholeFrame;
  }
  return s;
}

// The figures that should not grow with the template, at the session's template and at the same
// repeated past 4 MiB, each server in the same rounds; medians of the per-run medians.
void playSizes(const std::string& text, const std::string& uri,
               const std::vector<Program>& programs, int rounds, bool callgrind,
               const std::string& appData) {
  std::string large;
  while (large.size() < 4u * 1024 * 1024) large += text;
  const std::vector<std::pair<std::string, SizeSessions>> sizes = {
      {std::to_string(text.size() / 1024) + " KiB", buildSizeSessions(text, uri)},
      {std::to_string(large.size() / 1024) + " KiB", buildSizeSessions(large, uri)}};
  const std::vector<std::string> figureNames = {"keystroke", "hover_up", "hover_top_after_end",
                                                "completion_end", "peak_rss_kb"};
  // values[program][size][figure], one per round
  std::map<std::string, std::map<size_t, std::map<std::string, std::vector<double>>>> values;
  std::map<std::string, bool> byRanges;
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < programs.size(); ++k) {
      const Program& p = programs[(static_cast<size_t>(round) + k) % programs.size()];
      if (p.name == "floor") continue;
      for (size_t z = 0; z < sizes.size(); ++z) {
        const SizeSessions& s = sizes[z].second;
        auto& v = values[p.name][z];
        const Run keys = runSession(p.argv, s.keystrokes, appData);
        byRanges[p.name] = keys.byRanges;
        v["keystroke"].push_back(median(keys.latencies.at("keystroke")));
        const Run up = runSession(p.argv, s.hoversUp, appData);
        v["hover_up"].push_back(median(up.latencies.at("hover_up")));
        const Run top = runSession(p.argv, s.topAfterEnd, appData);
        v["hover_top_after_end"].push_back(top.latencies.at("hover_top_after_end").front());
        const Run end = runSession(p.argv, s.completionEnd, appData);
        v["completion_end"].push_back(median(end.latencies.at("completion_end")));
        v["peak_rss_kb"].push_back(static_cast<double>(
            std::max({keys.peakRssKb, up.peakRssKb, top.peakRssKb, end.peakRssKb})));
      }
    }
  }
  std::printf("\n%-34s", "figure (us, KiB)");
  for (const Program& p : programs) {
    if (p.name == "floor") continue;
    for (const auto& [label, s] : sizes) std::printf(" %14s", (p.name + " " + label).c_str());
    std::printf(" %8s", "ratio");
  }
  std::printf("\n");
  for (const std::string& figure : figureNames) {
    std::printf("%-34s", figure.c_str());
    for (const Program& p : programs) {
      if (p.name == "floor") continue;
      const double small = median(values[p.name][0][figure]);
      const double big = median(values[p.name][1][figure]);
      std::printf(" %14.1f %14.1f %8.2f", small, big, big / small);
    }
    std::printf("\n");
  }
  std::printf("%-34s", "peak RSS / text at the large size");
  for (const Program& p : programs) {
    if (p.name == "floor") continue;
    std::printf(" %14s %14.2f %8s", "",
                median(values[p.name][1]["peak_rss_kb"]) * 1024 / static_cast<double>(large.size()),
                "");
  }
  std::printf("\n");
  if (!callgrind) return;
  for (const Program& p : programs) {
    if (p.name == "floor") continue;
    const bool ranges = byRanges[p.name];
    for (size_t z = 0; z < sizes.size(); ++z) {
      const SizeSessions& s = sizes[z].second;
      const auto ir = [&](const std::vector<Step>& steps) {
        return static_cast<double>(callgrindIr(p.argv[0], stream(steps, ranges), appData));
      };
      const double open = ir(s.open);
      const double end = ir(s.hoverEnd);
      std::printf(
          "callgrind %-10s %-10s keystroke %.0f, hover up %.0f, top after end %.0f, "
          "completion near the end %.0f\n",
          p.name.c_str(), sizes[z].first.c_str(), (ir(s.keystrokes) - open) / 30,
          (ir(s.hoversUp) - end) / 100, ir(s.topAfterEnd) - end, (ir(s.completionEnd) - open) / 20);
    }
  }
}

// What callgrind counts for one server: the whole session, a hover of the session on average
// (the 200 hovers' stream minus the open's, so the request's decoding and answer count too), the
// first hover after the open, and the per-byte figure of a hover at the last directive.
std::map<std::string, double> callgrindFigures(const std::string& server, const Session& session,
                                               size_t templateBytes, const std::string& appData) {
  const auto ir = [&](const std::vector<Step>& steps) {
    return static_cast<double>(callgrindIr(server, stream(steps), appData));
  };
  const double open = ir(session.openOnly);
  const std::vector<Step> first(session.hovers.begin(),
                                session.openOnly.size() + 1 + session.hovers.begin());
  const auto hoverCount = static_cast<double>(session.hovers.size() - session.openOnly.size());
  return {{"session_ir", ir(session.full)},
          {"ir_per_hover", (ir(session.hovers) - open) / hoverCount},
          {"first_hover_ir", ir(first) - open},
          {"hover_last_ir_per_byte", (ir(session.hoverLast) - open) / templateBytes}};
}

// The figures of the issue's table, in its order: name in the JSON, label, whether the floor has
// it.
struct Row {
  const char* figure;
  const char* label;
};
constexpr Row rows[] = {
    {"hover.p50_us", "hover p50 (us)"},
    {"hover.p99_us", "hover p99 (us)"},
    {"hover_first.p50_us", "first hover after the open (us)"},
    {"hover_last_first.p50_us", "open + first hover at the end (us)"},
    {"hover_after_change.p50_us", "didChange + hover p50 (us)"},
    {"completion_items.p50_us", "completion after \"@\" p50 (us)"},
    {"completion_items.p99_us", "completion after \"@\" p99 (us)"},
    {"completion_empty.p50_us", "completion elsewhere p50 (us)"},
    {"wall_us", "session wall (us)"},
    {"spawn_to_initialize_us", "spawn to initialize (us)"},
    {"peak_rss_kb", "peak RSS (KiB)"},
};

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parseArgs(argc, argv);
  const std::string text = readFile(opt.templ);
  const Session session = buildSession(text, "file://" + fs::absolute(opt.templ).string());

  if (!opt.emit.empty()) {
    const std::vector<Step>* script = opt.emit == "session"      ? &session.full
                                      : opt.emit == "open"       ? &session.openOnly
                                      : opt.emit == "hover-last" ? &session.hoverLast
                                      : opt.emit == "hovers"     ? &session.hovers
                                                                 : nullptr;
    if (script == nullptr) fail("--emit takes session, open, hover-last or hovers");
    for (const Step& s : *script) std::fwrite(s.frame.data(), 1, s.frame.size(), stdout);
    return 0;
  }

  char dirTemplate[] = "/tmp/morvella-session-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) fail("mkdtemp");
  const std::string appData = dirTemplate;
  const std::string recording = appData + "/answers.bin";

  // A first server run records the answers for the floor and warms the page cache; the baseline
  // must give the same answers.
  const Run recorded = runSession({opt.server}, session.full, appData);
  writeRecording(recording, recorded.answers);
  const std::string recordingLast = appData + "/answers-last.bin";
  writeRecording(recordingLast, runSession({opt.server}, session.hoverLast, appData).answers);
  std::vector<Program> programs{{"floor", {opt.floor, recording}, {opt.floor, recordingLast}}};
  if (!opt.baseline.empty()) {
    if (runSession({opt.baseline}, session.full, appData).answers != recorded.answers) {
      fail("the baseline's answers differ from the server's");
    }
    programs.push_back({"baseline", {opt.baseline}});
  }
  programs.push_back({"server", {opt.server}});

  // Rounds alternate the programs, each round starting with the next one, so that none always
  // runs first or after the same neighbour.
  std::map<std::string, std::map<std::string, std::vector<double>>> values, ratios;
  for (int round = 0; round < opt.rounds; ++round) {
    std::map<std::string, std::map<std::string, double>> f;
    for (size_t k = 0; k < programs.size(); ++k) {
      const Program& p = programs[(static_cast<size_t>(round) + k) % programs.size()];
      f[p.name] = figures(runSession(p.argv, session.full, appData));
      // The open and one hover at the last directive alone: what a large template costs at once.
      const Run last =
          runSession(p.lastArgv.empty() ? p.argv : p.lastArgv, session.hoverLast, appData);
      f[p.name]["hover_last_first.p50_us"] = last.latencies.at("hover_last").front();
    }
    for (const Program& p : programs) {
      for (const auto& [name, value] : f[p.name]) {
        const double floorValue = f["floor"][name];
        values[p.name][name].push_back(value);
        ratios[p.name][name].push_back(floorValue > 0 ? value / floorValue : 0);
      }
    }
  }
  std::map<std::string, std::map<std::string, double>> med, ratioMed, ir;
  for (const Program& p : programs) {
    for (const auto& [name, v] : values[p.name]) {
      med[p.name][name] = median(v);
      ratioMed[p.name][name] = median(ratios[p.name][name]);
    }
    if (opt.callgrind && p.name != "floor") {
      ir[p.name] = callgrindFigures(p.argv[0], session, text.size(), appData);
    }
  }
  std::string json = "{\"date\": \"" + today() + "\", \"cpu\": \"" + cpuModel() +
                     "\", \"cores\": " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) +
                     ", \"rounds\": " + std::to_string(opt.rounds) +
                     ", \"template_bytes\": " + std::to_string(text.size()) +
                     ", \"didopen_frame_bytes\": " + std::to_string(session.openFrameBytes);
  for (const Program& p : programs) {
    json += ",\n \"" + p.name + "\": " + jsonObject(med[p.name]);
    if (p.name == "floor") continue;
    json += ",\n \"" + p.name + "_ratio\": " + jsonObject(ratioMed[p.name]);
    if (opt.callgrind) json += ",\n \"" + p.name + "_callgrind\": " + jsonObject(ir[p.name]);
  }
  json += "}\n";
  if (!opt.json.empty()) std::ofstream(opt.json) << json;

  // The table: medians, and for each server the median of its ratios to the floor of the same
  // round.
  std::printf("%-34s", "figure");
  for (const Program& p : programs) std::printf(" %22s", p.name.c_str());
  std::printf("\n");
  for (const Row& row : rows) {
    std::printf("%-34s", row.label);
    for (const Program& p : programs) {
      char cell[64];
      if (p.name == "floor") {
        std::snprintf(cell, sizeof cell, "%.1f", med[p.name][row.figure]);
      } else {
        std::snprintf(cell, sizeof cell, "%.1f (%.2fx)", med[p.name][row.figure],
                      ratioMed[p.name][row.figure]);
      }
      std::printf(" %22s", cell);
    }
    std::printf("\n");
  }
  if (opt.callgrind) {
    for (const char* figure :
         {"session_ir", "ir_per_hover", "first_hover_ir", "hover_last_ir_per_byte"}) {
      std::printf("%-34s %22s", (std::string("callgrind ") + figure).c_str(), "");
      for (const Program& p : programs) {
        if (p.name != "floor") std::printf(" %22.1f", ir[p.name][figure]);
      }
      std::printf("\n");
    }
  }
  std::printf("%d rounds, %s, %ld cores, load average %s\n", opt.rounds, cpuModel().c_str(),
              ::sysconf(_SC_NPROCESSORS_ONLN), loadAverage().c_str());
  playSizes(text, "file://" + fs::absolute(opt.templ).string(), programs, opt.sizeRounds,
            opt.callgrind, appData);
  fs::remove_all(appData);
  return 0;
}
