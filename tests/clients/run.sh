#!/usr/bin/env bash
# End-to-end tests with real LSP clients, and the VS Code extension's build, packaging, grammar and
# unit tests (tests/clients/vscode/run.sh runs the extension in a real VS Code).
# Usage: tests/clients/run.sh <path-to-morvella-lsp>
# Needs node/npm (registry access for `npm ci`; the node client's packages also bring the HTML
# language server that the Neovim and Emacs tests attach). Runs the Neovim client test when nvim
# is installed (Debian's neovim), and the Emacs one with Eglot and with lsp-mode when Emacs has
# them (emacs-nox elpa-eglot elpa-lsp-mode elpa-markdown-mode).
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
step "unit tests (vscode extension)" 60 "$vscode" npm run --silent test:unit
step "node client" 60 "$here/node" env MORVELLA_LSP="$server" node --test
# The Neovim and Emacs kits start morvella-lsp from PATH, as a user's do, and attach the HTML
# server when it is on PATH: the node client's packages bring it.
mkdir "$APPDATA/bin" && ln -s "$server" "$APPDATA/bin/morvella-lsp"
with_html=(env PATH="$APPDATA/bin:$here/node/node_modules/.bin:$PATH")
if command -v nvim >/dev/null; then
  step "neovim client" 90 "$here/neovim" "${with_html[@]}" ./run.sh "$server"
else
  echo "== neovim client: skipped (needs Neovim 0.7 or later: apt-get install neovim)"
fi
# Each Emacs client runs when Emacs has it and markdown-mode (which renders the hover).
for client in eglot lsp-mode; do
  if command -v emacs >/dev/null &&
    timeout 30 emacs --batch -q --eval "(progn (require '$client) (require 'markdown-mode))" >/dev/null 2>&1; then
    step "emacs client ($client)" 60 "$here/emacs" \
      "${with_html[@]}" MORVELLA_CLIENT="$client" emacs --batch -q -l test.el
    step "emacs client ($client) without morvella-lsp installed" 30 "$here/emacs" \
      env PATH="$here/node/node_modules/.bin:/usr/bin:/bin" MORVELLA_CLIENT="$client" emacs --batch -q -l missing.el
  else
    echo "== emacs client ($client): skipped (needs emacs-nox elpa-$client elpa-markdown-mode)"
  fi
done

stage_summary "all client steps"
