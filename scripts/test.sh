#!/usr/bin/env bash
# Installs everything the tests need, builds, and runs every test: unit and end-to-end tests in
# the default build, again under AddressSanitizer + UndefinedBehaviorSanitizer, and in the Linux
# arm64 and Windows x64 builds under qemu-user and wine, the real
# editor clients (Node's vscode-jsonrpc, headless Neovim, Emacs with Eglot) and the VS Code
# extension's build and grammar tests, the release build's packages, the VS Code extension in a
# real VS Code (code-server driven by headless Chromium), and a short run of every fuzzer
# (FUZZ_SECONDS per target, default 60).
#
# Runs in stages; a failed stage does not stop the later ones. Ends with each stage's result and
# time, then one line "N passed, M failed" over the stages; exits non-zero when any failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit

. scripts/stage.sh ===

build_and_ctest() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" && ctest --preset "$1" -j2
}

# The tests that skip under the emulator say why; ctest keeps that in its log.
arm64_workflow() {
  cmake --workflow --preset linux-arm64 || return
  grep -h -A1 ': Skipped$' build/linux-arm64/Testing/Temporary/LastTest.log || true
}

# wine's server ends when its last client does, and a test that starts just then may find it
# gone: one server is kept for the whole stage, in a prefix of the build's own. The prefix is
# made, and its services started, before any test, with their output going nowhere: a service
# started by a test would hold that test's output open. The .NET and HTML engines are left out:
# their installers would wait for someone to answer them. wine turns Windows file names into the
# locale's encoding: without a UTF-8 locale a name such as "Zoë" cannot be made.
windows_workflow() (
  export WINEPREFIX=$PWD/build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    LANG=C.UTF-8 LC_ALL=C.UTF-8
  mkdir -p "$WINEPREFIX" &&
    { wineserver --persistent=120 || true; } &>/dev/null &&
    wineboot --init &>/dev/null &&
    cmake --workflow --preset windows-x64
)

stage "install dependencies" scripts/install-deps.sh
stage "default build + ctest" build_and_ctest default
stage "asan build + ctest (byte-wise kernels)" build_and_ctest asan
stage "linux-arm64 build + ctest (qemu-user)" arm64_workflow
stage "windows-x64 build + ctest (wine)" windows_workflow
stage "editor clients" tests/clients/run.sh build/default/server/morvella-lsp
stage "packages (.deb, .tar.gz)" scripts/package-check.sh
stage "every platform's packages and .vsix (macOS built with zig)" scripts/package-all.sh
stage "VS Code (code-server, Chromium)" tests/clients/vscode/run.sh build/release/server/morvella-lsp
stage "fuzzing (${FUZZ_SECONDS:-60}s per target)" fuzz/run.sh "${FUZZ_SECONDS:-60}"

stage_summary "all stages"
