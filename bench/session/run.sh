#!/bin/sh
# Builds the optimised server and the session benchmark, then runs it: floor and server in
# alternating rounds (ROUNDS, default 5), plus callgrind's instructions per document byte of a
# hover at the last directive when valgrind is installed. Extra arguments go to session_bench.
set -eu
cd "$(dirname "$0")/../.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target morvella-lsp session_floor session_bench -j2 >/dev/null
callgrind=""
if command -v valgrind >/dev/null 2>&1; then callgrind="--callgrind"; fi
exec build/bench/bench/session/session_bench --rounds "${ROUNDS:-5}" $callgrind \
  --json build/bench/session.json "$@"
