/*
 * Starts the built server as a child process with its three standard streams on pipes, feeds it a
 * scripted input and returns what it wrote and how it exited. One thread writes the input while
 * others drain the outputs, so a full pipe in one direction cannot block the other. The collected
 * output and the `ended` flag are shared under one mutex, and a condition variable lets the writer
 * pause until enough output came. The calling thread waits for the process up to the deadline,
 * then joins the threads before it reads the exit code.
 */
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/e2e/server_process.h"

namespace morvella::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::wstring wide(std::string_view text) {
  // The length is passed explicitly, so no terminator is counted; empty text gives 0 and an empty
  // string.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return w;
}

// The built server, found from this test's own executable: both are in the build tree.
std::wstring serverPath() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  // Keeps the last separator: `C:\b\test.exe` becomes `C:\b\`.
  dir.erase(dir.find_last_of(L"\\/") + 1);
  return dir + wide(MORVELLA_LSP_COMMAND);
}

// This process's environment with APPDATA set to `appData`, or removed.
std::wstring environmentBlock(const RunOptions& options) {
  std::wstring block;
  wchar_t* all = GetEnvironmentStringsW();
  for (const wchar_t* entry = all; *entry; entry += wcslen(entry) + 1) {
    // The comparison ignores case, as Windows variable names do, and its 8 characters include the
    // `=`, so a longer name such as APPDATA2 is kept.
    if (_wcsnicmp(entry, L"APPDATA=", 8) != 0) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(all);
  if (!options.unsetAppData) block.append(L"APPDATA=" + wide(options.appData)).push_back(L'\0');
  // An empty entry ends the block.
  block.push_back(L'\0');
  return block;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose `childEnd` ("read" or "write") the server inherits.
Pipe makePipe(bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Pipe p;
  if (!CreatePipe(&p.read, &p.write, &inherit, 0)) throw std::runtime_error("CreatePipe");
  // CreatePipe made both ends inheritable. If the server also held the write end of its own input,
  // it would never see that input end.
  SetHandleInformation(childReads ? p.write : p.read, HANDLE_FLAG_INHERIT, 0);
  return p;
}

void closeHandle(HANDLE& h) {
  if (h) CloseHandle(h);
  h = nullptr;
}

}  // namespace

RunResult runServer(const std::string& input, const RunOptions& options) {
  if (options.inChild) throw std::logic_error("inChild needs a forked server");
  Pipe in = makePipe(true), out = makePipe(false), err = makePipe(false);
  DWORD noWait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (options.nonBlockingInput && !SetNamedPipeHandleState(in.read, &noWait, nullptr, nullptr)) {
    throw std::runtime_error("SetNamedPipeHandleState: " + std::to_string(GetLastError()));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  // Quoted because the path may hold spaces; CreateProcessW needs a writable buffer, hence
  // `data()` of a local string.
  std::wstring command = L"\"" + serverPath() + L"\"";
  std::wstring environment = environmentBlock(options);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr,
                      &startup, &process)) {
    throw std::runtime_error("CreateProcessW: " + std::to_string(GetLastError()));
  }
  CloseHandle(process.hThread);
  // With this process's copies of the server's ends closed, the readers see the end of output, and
  // a blocked write fails, once the server exits.
  closeHandle(in.read);
  closeHandle(out.write);
  closeHandle(err.write);
  if (options.closeStdout) closeHandle(out.read);

  RunResult result;
  std::mutex m;
  std::condition_variable changed;
  bool ended = false;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(options.timeoutMs);

  // Reads one of its outputs to the end.
  auto reader = [&](HANDLE h, std::string& into, int delayMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    char buf[65536];
    for (DWORD n = 0; ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0;) {
      std::lock_guard lock(m);
      into.append(buf, n);
      changed.notify_all();
    }
  };
  // Waits until `n` bytes of output came, the server ended or the time ran out.
  auto outputReached = [&](size_t n) {
    std::unique_lock lock(m);
    changed.wait_until(lock, deadline, [&] { return result.out.size() >= n || ended; });
  };
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.inputDelayMs));
    // A piece of 4 sends 10 bytes as 4, 4 and 2; 0 means no splitting.
    const size_t piece = options.inputPiece > 0 ? options.inputPiece : input.size();
    size_t written = 0;
    auto writeTo = [&](size_t end) {
      while (written < end) {
        DWORD n = 0;
        const DWORD size = static_cast<DWORD>(std::min(piece, end - written));
        if (!WriteFile(in.write, input.data() + written, size, &n, nullptr)) {
          // Also makes the final `writeTo` below do nothing after the loop breaks.
          written = input.size();  // it stopped reading: the rest is moot
          return false;
        }
        written += n;
      }
      return true;
    };
    for (const RunOptions::Pause& pause : options.pauses) {
      // `inputAt` counts from the start of the whole input, not from the previous pause.
      if (!writeTo(pause.inputAt)) break;
      outputReached(pause.outputAt);
      pause.action();
    }
    writeTo(input.size());
    // Input stays open until this much output came; 0 returns at once.
    outputReached(options.holdInputUntil);
    closeHandle(in.write);
  });
  std::thread outReader;
  if (out.read)
    outReader = std::thread(reader, out.read, std::ref(result.out), options.outputDelayMs);
  std::thread errReader(reader, err.read, std::ref(result.err), 0);

  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped because a negative remainder cast to DWORD would become a wait of weeks.
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::max<int64_t>(
                                                left.count(), 0))) != WAIT_OBJECT_0) {
    result.timedOut = true;
    TerminateProcess(process.hProcess, 1);
    // TerminateProcess only requests the end, so the exit is waited for.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  {
    std::lock_guard lock(m);
    ended = true;
    changed.notify_all();
  }
  // A writer blocked on a full pipe fails once the server is gone.
  writer.join();
  closeHandle(in.write);
  if (outReader.joinable()) outReader.join();
  errReader.join();
  closeHandle(out.read);
  closeHandle(err.read);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  // A timeout reports -1, since the code 1 passed to TerminateProcess could be mistaken for the
  // server's own.
  result.exitStatus = result.timedOut ? -1 : static_cast<int>(code);
  return result;
}

}  // namespace morvella::e2e
