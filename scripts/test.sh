#!/usr/bin/env bash
# Installs everything the tests need, builds, and runs every test: unit and end-to-end tests in
# the default build and again under AddressSanitizer + UndefinedBehaviorSanitizer, the real
# editor clients (Node's vscode-jsonrpc, headless Neovim, Emacs with Eglot) and the VS Code
# extension's build and grammar tests, the release build's packages, the VS Code extension in a
# real VS Code (code-server driven by headless Chromium), and a short run of every fuzzer
# (FUZZ_SECONDS per target, default 60).
#
# Runs in stages; a failed stage does not stop the later ones. Ends with each stage's result and
# time, then one line "N passed, M failed" over the stages; exits non-zero when any failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit

results=()
passed=0
failed=0

# stage NAME COMMAND...: runs one stage and notes its result and time.
stage() {
  local name=$1 start=$SECONDS result=passed
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    result=FAILED
    failed=$((failed + 1))
    echo "=== $name: FAILED" >&2
  fi
  local took=$((SECONDS - start))
  results+=("$(printf '%-32s %-6s %3dm %02ds' "$name" "$result" $((took / 60)) $((took % 60)))")
}

build_and_ctest() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" && ctest --preset "$1" -j2
}

stage "install dependencies" scripts/install-deps.sh
stage "default build + ctest" build_and_ctest default
stage "asan build + ctest" build_and_ctest asan
stage "editor clients" tests/clients/run.sh build/default/server/morvella-lsp
stage "packages (.deb, .tar.gz)" scripts/package-check.sh
stage "VS Code (code-server, Chromium)" tests/clients/vscode/run.sh build/release/server/morvella-lsp
stage "fuzzing (${FUZZ_SECONDS:-60}s per target)" fuzz/run.sh "${FUZZ_SECONDS:-60}"

echo
printf '%s\n' "${results[@]}"
printf '%-32s %-6s %3dm %02ds\n' "all stages" "" $((SECONDS / 60)) $((SECONDS % 60))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
