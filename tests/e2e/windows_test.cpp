// Where a Windows server writes its log: under an absolute APPDATA in either separator or in the
// form that Windows takes literally, whatever letters its folders are named in, and otherwise in
// the roaming folder that the system names, never in the working directory.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/server_process.h"

namespace morvella::e2e {
namespace {

namespace fs = std::filesystem;

fs::path utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string readAll(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

fs::path roamingFolder() {
  wchar_t* folder = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder), S_OK);
  fs::path p(folder ? folder : L"");
  CoTaskMemFree(folder);
  return p;
}

const std::string logged = frame("[]");  // one log line

TEST(WindowsLog, UnderAnAbsoluteAppDataInAnyLetters) {
  for (const std::string under : {"\\Zoë\\山田", "/Zoë/山田", "\\\\?\\"}) {
    SCOPED_TRACE(under);
    TempDir tmp;
    std::string appData = tmp.path() + under;
    if (under[0] == '/') std::replace(appData.begin(), appData.end(), '\\', '/');
    if (under == "\\\\?\\") appData = under + tmp.path() + "\\Zoë\\山田";
    RunResult r = runServer(logged, {.appData = appData});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    const fs::path log =
        utf8(tmp.path()) / u8"Zoë" / u8"山田" / "morvella" / "logs" / "morvella-lsp.log";
    EXPECT_EQ(logMessages(readAll(log)).size(), 1u) << log;
  }
}

TEST(WindowsLog, ARelativeAppDataMeansTheRoamingFolder) {
  const fs::path log = roamingFolder() / "morvella" / "logs" / "morvella-lsp.log";
  std::error_code ec;
  const uintmax_t before = fs::exists(log) ? fs::file_size(log) : 0;
  TempDir project;
  const fs::path was = fs::current_path();
  fs::current_path(project.path());
  RunResult r = runServer(logged, {.appData = "appdata"});
  fs::current_path(was);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_GT(fs::file_size(log, ec), before) << log;
  EXPECT_TRUE(fs::is_empty(project.path())) << "something was written in the working directory";
}

}  // namespace
}  // namespace morvella::e2e
