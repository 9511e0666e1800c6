#!/usr/bin/env bash
# End-to-end test of the VS Code extension in a real VS Code: packs the linux-x64 .vsix around the
# given server, installs it into code-server (VS Code for the web), and drives the workbench with
# headless Chromium (e2e.mjs). Screenshots of each step go to build/artifacts/vscode/.
# Usage: tests/clients/vscode/run.sh <path-to-morvella-lsp>
# Installs what it needs (apt-get, npm ci); code-server stays installed in node_modules here.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 <path-to-morvella-lsp>" >&2
  exit 2
fi
server=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
extension="$repo/editors/vscode"
artifacts="$repo/build/artifacts/vscode"
quiet=(--no-audit --no-fund --loglevel=error)

tmp=$(mktemp -d)
code_server_pid=""
driver_pid=""
# Both run in sessions of their own, so that each goes down with everything it started: the
# extension host and the language server, or Chromium.
cleanup() {
  for pid in "$driver_pid" "$code_server_pid"; do
    [ -n "$pid" ] && kill -- "-$pid" 2>/dev/null || true
  done
  for pid in "$driver_pid" "$code_server_pid"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# code-server and @vscode/vsce run on Node 20, the one pinned in scripts/node.
. "$repo/scripts/node20.sh"
use_node20

echo "== install code-server and playwright-core"
timeout 900 "$here/install-code-server.sh"

echo "== pack the linux-x64 extension around $server"
# npm ci only when the lock file changed since the last one, which keeps a second run quick.
lock_sum=$(sha256sum "$extension/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$extension/node_modules/.morvella-lock" 2>/dev/null)" != "$lock_sum" ]; then
  (cd "$extension" && timeout 300 npm ci "${quiet[@]}")
  echo "$lock_sum" >"$extension/node_modules/.morvella-lock"
fi
(cd "$extension" && MORVELLA_SERVER="$server" timeout 120 npm run --silent package:linux-x64 >"$tmp/package.log" 2>&1) ||
  { cat "$tmp/package.log" >&2; exit 1; }
vsix="$extension/morvella-linux-x64-0.1.0.vsix"

code_server=(node "$here/node_modules/code-server/out/node/entry.js"
  --config "$tmp/config.yaml" --user-data-dir "$tmp/user" --extensions-dir "$tmp/extensions")
# Its own home for what code-server keeps beside its user data (logs, a heartbeat file), and
# for the language server's log, which otherwise lands in the workspace.
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" APPDATA="$tmp/appdata"

echo "== install the extension"
timeout 120 "${code_server[@]}" --install-extension "$vsix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; exit 1; }

mkdir -p "$tmp/user/User" "$tmp/workspace"
cat >"$tmp/user/User/settings.json" <<'EOF'
{
  "workbench.startupEditor": "none",
  "workbench.tips.enabled": false,
  "telemetry.telemetryLevel": "off",
  "update.mode": "none",
  "extensions.autoCheckUpdates": false,
  "extensions.autoUpdate": false,
  "extensions.ignoreRecommendations": true,
  "editor.showFoldingControls": "always"
}
EOF
cat >"$tmp/workspace/page.mvl" <<'EOF'
<ul>
@each(item in items)
    <li>Plain text {{ item }}</li>
@end
</ul>
EOF

# nested.mvl with the card and divider that it calls.
cp "$repo/tests/clients/fixtures/"{nested,card,divider}.mvl "$tmp/workspace/"
# The layout, component and page that go-to and name completion are tried on, at the top of the
# workspace, whose root VS Code passes to the server.
cp -r "$repo/tests/clients/fixtures/workspace/." "$tmp/workspace/"
# Templates of exactly 1 MiB, the largest that keeps the HTML help, and of a line more, with a
# directive on its last line.
python3 -c 'import sys; sys.stdout.write(("<p>" + "x" * 1016 + "</p>\n") * 1024)' >"$tmp/workspace/edge.mvl"
{ cat "$tmp/workspace/edge.mvl"; echo '@each(item in items)'; } >"$tmp/workspace/big.mvl"

port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
echo "== start code-server on 127.0.0.1:$port"
setsid "${code_server[@]}" --auth none --bind-addr "127.0.0.1:$port" --disable-telemetry \
  --disable-update-check --disable-workspace-trust --disable-getting-started-override \
  "$tmp/workspace" >"$tmp/code-server.log" 2>&1 &
code_server_pid=$!

echo "== drive the workbench with headless Chromium"
rm -rf "$artifacts"
mkdir -p "$artifacts"
setsid timeout 420 node "$here/e2e.mjs" "http://127.0.0.1:$port/?folder=$tmp/workspace" "$artifacts" \
  "$tmp/user/User/settings.json" "$tmp/extensions" &
driver_pid=$!
if ! wait "$driver_pid"; then
  driver_pid=""
  echo "FAILED: vscode e2e; the logs of code-server and morvella-lsp follow" >&2
  cat "$tmp/code-server.log" "$tmp/appdata/morvella/logs/morvella-lsp.log" >&2
  exit 1
fi
driver_pid=""
