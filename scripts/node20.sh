# shellcheck shell=bash
# Sourced. `use_node20` puts Node 20 and npm 10, pinned in scripts/node/package-lock.json, first on PATH for
# the steps that need it (@vscode/vsce and code-server; Debian 12's own Node is 18), whatever Node
# the machine has, so that every machine packs and runs with the same one. It installs it for this
# machine's processor with npm ci on first use or when the lock file changed, and has native
# modules built against its headers, for the Node that loads them.
node20_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/node" && pwd)

use_node20() {
  local lock_sum stamp=$node20_dir/node_modules/.morvella-lock
  lock_sum=$(sha256sum "$node20_dir/package-lock.json" | cut -d' ' -f1)
  if [[ $(cat "$stamp" 2>/dev/null) != "$lock_sum" ]]; then
    npm ci --prefix "$node20_dir" --ignore-scripts --no-audit --no-fund --loglevel=error &&
      echo "$lock_sum" >"$stamp" || return
  fi
  # The one package npm installed for this processor (Debian's npm links no bin for it).
  local package
  package=$(echo "$node20_dir"/node_modules/node-linux-*)
  [[ -x $package/bin/node ]] || { echo "scripts/node has no Node 20 for $(uname -m)" >&2; return 1; }
  # npm too: Debian's runs Debian's node-gyp, which links every native module to Debian's
  # libnode, and a Node that is not Debian's crashes loading them.
  [[ $PATH == "$package/bin:"* ]] || export PATH=$package/bin:$node20_dir/bin:$PATH
  export npm_config_nodedir=$package
}

# with_node20 COMMAND...: runs COMMAND (a program or a function) in a subshell with Node 20.
with_node20() (
  use_node20 && "$@"
)
