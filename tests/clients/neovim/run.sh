#!/usr/bin/env bash
# Runs the Neovim end-to-end test against the morvella-lsp given as $1, then checks
# that quitting Neovim ended the server.
set -euo pipefail
server=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
# The kit starts "morvella-lsp" from PATH, as a user's does.
mkdir "$work/bin" && ln -s "$server" "$work/bin/morvella-lsp"
APPDATA="$work" PATH="$work/bin:$PATH" MORVELLA_PID_FILE="$work/pid" \
  timeout 60 nvim --headless -n -i NONE -u "$here/init.lua" -c "luafile $here/test.lua" \
  "$here/../fixtures/page.mvl" </dev/null || status=$?
echo >&2  # Neovim leaves the cursor mid-line
if [ "$status" -ne 0 ]; then
  echo "neovim test failed (status $status)" >&2
  exit 1
fi

# Without morvella-lsp on PATH (nor the HTML server), two templates opened.
status=0
APPDATA="$work" PATH=/usr/bin:/bin timeout 30 nvim --headless -n -i NONE -u "$here/init.lua" \
  -c "luafile $here/missing.lua" "$here/../fixtures/page.mvl" "$here/../fixtures/nested.mvl" \
  </dev/null || status=$?
echo >&2
if [ "$status" -ne 0 ]; then
  echo "neovim test without morvella-lsp failed (status $status)" >&2
  exit 1
fi

pid=$(cat "$work/pid")
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
echo "FAILED - the server (pid $pid) still runs after Neovim quit" >&2
kill -KILL "$pid" 2>/dev/null || true
exit 1
