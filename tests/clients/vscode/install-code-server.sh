#!/usr/bin/env bash
# Installs code-server (VS Code for the web) and playwright-core into node_modules here, from the
# committed lock files, without the steps of code-server's own installer that download things:
# the native modules are built from source against the pinned Node's headers, and Debian's rg
# stands in for the ripgrep binary. A finished install leaves a stamp, so a second run is quick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# code-server 4.100.3 wants Node 20 exactly, and its native modules are built for the Node that
# runs it: the pinned one, whose headers node-gyp builds against instead of downloading them.
. "$here/../../../scripts/node20.sh"
use_node20
stamp="$here/node_modules/.morvella-installed"
# The stamp names what the install was made with: both lock files, and the Node.
lock_sum="$(sha256sum "$here/package-lock.json" "$node20_dir/package-lock.json" | cut -d' ' -f1 | tr '\n' ' ')$(node --version)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$lock_sum" ]; then
  exit 0
fi

"$here/../../../scripts/install-deps.sh" --vscode

quiet=(--no-audit --no-fund --loglevel=error)
# The prebuilt-binary fetchers go straight to building.
export npm_config_build_from_source=true npm_config_yes=true
cd "$here"
rm -f "$stamp"
npm ci --ignore-scripts "${quiet[@]}"
npm rebuild argon2 "${quiet[@]}"

cd "$here/node_modules/code-server/lib/vscode"
npm install --omit=dev --ignore-scripts "${quiet[@]}"
npm rebuild kerberos @parcel/watcher @vscode/spdlog native-watchdog @vscode/deviceid "${quiet[@]}"
# node-pty is built by the pinned npm's node-gyp alone: its post-install step only tidies the
# build folder and writes a compile_commands.json, through `npx node-gyp`, which fetches node-gyp
# anew (npm 10) or fails (Debian's npx looks for its modules beside the pinned Node).
(cd node_modules/node-pty &&
  node "$node20_dir/node_modules/npm/node_modules/node-gyp/bin/node-gyp.js" rebuild --loglevel=error >/dev/null)
mkdir -p node_modules/@vscode/ripgrep/bin
ln -sfn /usr/bin/rg node_modules/@vscode/ripgrep/bin/rg
# VS Code looks for some modules in an unpacked asar archive; the plain node_modules serves.
ln -sfn node_modules node_modules.asar
cd extensions
npm install --omit=dev --ignore-scripts "${quiet[@]}"

echo "$lock_sum" >"$stamp"
