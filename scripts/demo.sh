#!/usr/bin/env bash
# Builds the server and plays a short editor session against it on a bundled template, told step
# by step in words. Usage: scripts/demo.sh [--raw]   (--raw: the frames as they are on the wire)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --build-only
cmake --preset release >/dev/null
cmake --build --preset release
python3 scripts/demo.py "$@" build/release/server/morvella-lsp examples/welcome.mvl
