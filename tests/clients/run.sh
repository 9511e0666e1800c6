#!/usr/bin/env bash
# End-to-end tests with real LSP clients, and the VS Code extension's build, packaging and grammar
# tests (tests/clients/vscode/run.sh runs the extension in a real VS Code).
# Usage: tests/clients/run.sh <path-to-morvella-lsp>
# Needs node/npm (registry access for `npm ci`) and nvim (Debian's neovim package); runs the
# Emacs client test too when Emacs with Eglot is installed (emacs-nox elpa-eglot).
# Every step is bounded by `timeout`; the script exits non-zero if any step fails.
set -uo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 <path-to-morvella-lsp>" >&2
  exit 2
fi
server=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
vscode="$here/../../editors/vscode"
export APPDATA
APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT

. "$here/../../scripts/stage.sh" ==
# step NAME SECONDS DIR COMMAND...: a stage that runs in DIR and is ended after SECONDS.
step() { stage "$1" within "$2" "$3" "${@:4}"; }

step "npm ci (node client)" 180 "$here/node" npm ci --no-audit --no-fund --loglevel=error
step "npm ci (vscode extension)" 180 "$vscode" npm ci --no-audit --no-fund --loglevel=error
step "type-check and bundle (vscode extension)" 120 "$vscode" npm run --silent compile
step "package without questions (vscode extension)" 120 "$vscode" npm run --silent package
step "grammar tests (vscode extension)" 60 "$vscode" npm run --silent test:grammar
step "node client" 60 "$here/node" env MORVELLA_LSP="$server" node --test
step "neovim client" 90 "$here/neovim" ./run.sh "$server"
if command -v emacs >/dev/null && timeout 30 emacs --batch -q --eval "(require 'eglot)" >/dev/null 2>&1; then
  step "emacs client" 60 "$here/emacs" env MORVELLA_LSP="$server" emacs --batch -q -l test.el
else
  echo "== emacs client: skipped (needs Emacs with Eglot: apt-get install emacs-nox elpa-eglot)"
fi

stage_summary "all client steps"
