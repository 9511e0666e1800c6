#!/usr/bin/env bash
# Builds GoogleTest and GoogleMock from Debian's sources (package googletest, /usr/src/googletest)
# for a cross target, into build/frameworks/TARGET, where that target's toolchain file looks.
# The tests' CMakeLists.txt runs it when a cross build is configured.
# Usage: scripts/build-test-frameworks.sh linux-arm64|windows-x64
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: $0 linux-arm64|windows-x64}
toolchain=$PWD/cmake/toolchains/$target.cmake
prefix=$PWD/build/frameworks/$target
[[ -f $toolchain ]] || { echo "no toolchain file for $target" >&2; exit 2; }
# Built once per target and source version.
stamp=$prefix/.built-from
version=$(dpkg-query -W -f='${Version} ' googletest nlohmann-json3-dev)
if [[ -f $stamp && $(cat "$stamp") == "$version" ]]; then exit 0; fi
rm -rf "$prefix" "build/frameworks/src-$target"
cmake -S /usr/src/googletest -B "build/frameworks/src-$target" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
cmake --build "build/frameworks/src-$target" -j2
cmake --install "build/frameworks/src-$target" >/dev/null
# nlohmann_json is headers alone, the same for every target; beside GoogleTest, the target's
# build finds it without looking at the host's include directory.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
echo "$version" >"$stamp"
