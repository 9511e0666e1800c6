#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine. Packages already
# present are left alone, so a second run is quick.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev python3
          nlohmann-json3-dev clang-16 libclang-rt-16-dev neovim emacs-nox elpa-eglot nodejs)
# The server alone (the release preset) needs no test libraries.
[[ "${1:-}" == "--build-only" ]] && packages=(cmake ninja-build g++ python3)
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
if [[ "${1:-}" != "--build-only" ]] && ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq npm
fi
