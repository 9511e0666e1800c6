// Runs every scripted session in sessions/ against the built server. A session file holds one
// directive per line:
//   send <json>    a frame with this body goes to the server
//   raw <bytes>    bytes sent as they are; \r \n \t \\ and \xNN are unescaped
//   recv <json>    the next frame the server must write has this body
//   log <line>     the next log line, date, time and source location cut out; a trailing "*"
//                  matches any rest of the line
//   exit <n>       the exit status (0 when absent)
// and "#" comments. Standard output must be exactly the expected frames and the log exactly
// the expected lines; standard error must stay empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/e2e/server_process.h"

namespace morvella::e2e {
namespace {

struct Session {
  std::string input, wantOut;
  std::vector<std::string> wantLog;
  int wantExit = 0;
};

std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'r')
      out += '\r';
    else if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < s.size() + 0) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

Session load(const std::filesystem::path& path) {
  Session s;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "send")
      s.input += frame(rest);
    else if (verb == "raw")
      s.input += unescape(rest);
    else if (verb == "recv")
      s.wantOut += frame(rest);
    else if (verb == "log")
      s.wantLog.push_back(rest);
    else if (verb == "exit")
      s.wantExit = std::stoi(rest);
    else
      ADD_FAILURE() << path << ": unknown directive " << verb;
  }
  return s;
}

bool matches(const std::string& want, const std::string& got) {
  if (!want.empty() && want.back() == '*') return got.starts_with(want.substr(0, want.size() - 1));
  return want == got;
}

class SessionTest : public testing::TestWithParam<std::string> {};

TEST_P(SessionTest, Replays) {
  Session s = load(std::filesystem::path(MORVELLA_SESSIONS_DIR) / GetParam());
  TempDir appData;
  RunResult r = runServer(s.input, {.appData = appData.path()});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, s.wantOut);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, s.wantExit);
  std::vector<std::string> got =
      logMessages(readFile(appData.path() + "/morvella/logs/morvella-lsp.log"));
  EXPECT_EQ(got.size(), s.wantLog.size());
  for (size_t i = 0; i < std::min(got.size(), s.wantLog.size()); ++i) {
    EXPECT_TRUE(matches(s.wantLog[i], got[i]))
        << "log line " << i << "\n  want: " << s.wantLog[i] << "\n  got:  " << got[i];
  }
  for (size_t i = s.wantLog.size(); i < got.size(); ++i) ADD_FAILURE() << "extra log: " << got[i];
}

std::vector<std::string> sessionFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(MORVELLA_SESSIONS_DIR)) {
    if (entry.path().extension() == ".session") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionTest, testing::ValuesIn(sessionFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.rfind('.'));
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

}  // namespace
}  // namespace morvella::e2e
