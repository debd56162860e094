#!/usr/bin/env bash
# Builds the Debian package of zelvo into build/package: an optimised build without tests,
# packed by CPack with the dependencies dpkg-shlibdeps finds. Prints the package's path.
#   bash tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${jobs:-$(nproc)}
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DZELVO_TESTS=OFF -DZELVO_BENCH=OFF >/dev/null
cmake --build build/package -j "$jobs" --target zelvo zelvo_man >&2
rm -f build/package/zelvo_*.deb
(cd build/package && cpack -G DEB >&2)
ls "$PWD"/build/package/zelvo_*.deb
