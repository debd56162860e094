#!/usr/bin/env bash
# The whole test suite: every test under AddressSanitizer + UndefinedBehaviorSanitizer, the
# link, board and job tests again under ThreadSanitizer, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

if git rev-parse --git-dir >/dev/null 2>&1; then
  echo "== Format: the C++ files as .clang-format lays them out"
  unformatted=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
  if [ -n "$unformatted" ]; then
    echo "not laid out as .clang-format says (clang-format -i FILE mends it):" $unformatted >&2
    exit 1
  fi
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: all tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=address -DZELVO_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== ThreadSanitizer: link, board and job tests"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_SANITIZE=thread -DZELVO_GUI=OFF -DZELVO_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs"
ctest --test-dir build/tsan -j "$jobs" -L link --output-on-failure

echo "== Debian package: contents, dependencies, the packed program"
deb=$(jobs=$jobs bash tools/package.sh)
contents=$(dpkg-deb -c "$deb")
for file in usr/bin/zelvo usr/share/man/man1/zelvo.1.gz usr/share/applications/zelvo.desktop \
  usr/share/icons/hicolor/256x256/apps/zelvo.png usr/share/zelvo/machine/code.cfg \
  usr/share/zelvo/machine/Motor.set usr/share/zelvo/programs/contour.nc; do
  grep -q " \./$file\$" <<<"$contents" || { echo "the package lacks $file" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/ *(.*//; s/^ *//')
for package in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libpng16-16 libfmt9 fonts-dejavu-core; do
  grep -qxF "$package" <<<"$depends" || { echo "the package does not depend on $package:" $depends >&2; exit 1; }
done
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
"$unpacked/usr/bin/zelvo" --version
"$unpacked/usr/bin/zelvo" plan "$unpacked/usr/share/zelvo/programs/drill.nc" --dir "$unpacked/usr/share/zelvo/machine" >/dev/null

if [ -f tools/fuzz.sh ]; then
  echo "== Fuzz targets, short runs"
  bash tools/fuzz.sh 30
fi
