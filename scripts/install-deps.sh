#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine. Packages already
# present are left alone, so a second run is quick.
# Usage: scripts/install-deps.sh [--build-only | --vscode]   (no option: everything)
set -euo pipefail
selection=${1:-}
case "$selection" in
  "") packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev python3
                nlohmann-json3-dev clang-16 libclang-rt-16-dev neovim emacs-nox elpa-eglot
                elpa-lsp-mode elpa-markdown-mode elpa-yasnippet nodejs
                # The packages' checks.
                file lintian
                # The cross builds: their compilers, the emulators that run their tests, and
                # GoogleTest's sources to build for them.
                g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64-posix wine wine64 googletest) ;;
  # The server alone (the release preset) needs no test libraries.
  --build-only) packages=(cmake ninja-build g++ python3) ;;
  # The VS Code check: the browser, ripgrep, and what code-server's native modules build with.
  --vscode) packages=(chromium ripgrep libkrb5-dev libx11-dev libxkbfile-dev libsecret-1-dev
                      pkg-config python3 g++ make) ;;
  *) echo "usage: $0 [--build-only | --vscode]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
if ((${#missing[@]})); then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# NodeSource's nodejs brings npm and conflicts with Debian's npm package; Debian's does not.
if [[ -z $selection ]] && ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq npm
fi
