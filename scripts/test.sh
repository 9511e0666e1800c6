#!/usr/bin/env bash
# Installs everything the tests need, builds, and runs every test: unit and end-to-end tests in
# the default build and again under AddressSanitizer + UndefinedBehaviorSanitizer, the real
# editor clients (Node's vscode-jsonrpc, headless Neovim, Emacs with Eglot) and the VS Code
# extension's build and grammar tests, and a short run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
done
tests/clients/run.sh build/default/server/morvella-lsp
fuzz/run.sh "${FUZZ_SECONDS:-60}"
