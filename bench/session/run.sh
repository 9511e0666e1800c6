#!/bin/sh
# Builds the optimised server and the session benchmark, and the server of the commit BASE
# (default 554c580, the commit before the kept hover tokens) from a `git archive` under
# build/bench-base; then runs the floor, BASE's server and this tree's server in alternating rounds
# (ROUNDS, default 41) and prints the table, with callgrind's counts when valgrind is installed.
# BASE=none runs without the second server. TEMPLATE=large plays the session over a 4 MiB page
# (the storefront repeated) instead of the 60 KB one. Extra arguments go to session_bench.
set -eu
cd "$(dirname "$0")/../.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target morvella-lsp session_floor session_bench -j2 >/dev/null
base="${BASE:-554c580}"
baseline=""
if [ "$base" != none ]; then
  commit=$(git rev-parse --short "$base^{commit}")
  dir="build/bench-base/$commit"
  if [ ! -x "$dir/build/server/morvella-lsp" ]; then
    rm -rf "$dir" && mkdir -p "$dir/src"
    git archive "$commit" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVELLA_TESTS=OFF \
      -DMORVELLA_BENCHMARKS=OFF -DMORVELLA_FUZZ=OFF -DMORVELLA_STATIC=ON >/dev/null
    cmake --build "$dir/build" --target morvella-lsp -j2 >/dev/null
  fi
  baseline="--baseline $dir/build/server/morvella-lsp"
  echo "baseline: $commit ($(git log -1 --format=%s "$commit" | cut -c1-70))"
fi
if [ "${TEMPLATE:-}" = large ]; then
  large=build/bench/storefront-4mib.mvl
  : >"$large"
  while [ "$(wc -c <"$large")" -lt 4194304 ]; do cat bench/session/storefront.mvl >>"$large"; done
  set -- --template "$large" "$@"
fi
callgrind=""
if command -v valgrind >/dev/null 2>&1; then callgrind="--callgrind"; fi
exec build/bench/bench/session/session_bench --rounds "${ROUNDS:-41}" \
  --size-rounds "${SIZE_ROUNDS:-11}" $callgrind $baseline \
  --json build/bench/session.json "$@"
