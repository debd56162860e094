#!/usr/bin/env bash
# A source tarball made by `git archive` has no .git, yet its build knows its revision: the
# revision script reads it from the file that the archive filled in.
#   revision_archive.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2
if ! git -C "$src" rev-parse --verify -q HEAD >/dev/null; then
  echo "not a git checkout: nothing to archive"
  exit 0
fi
rm -rf "$work"
mkdir -p "$work"
git -C "$src" archive HEAD cmake/Revision.cmake cmake/revision.txt | tar -x -C "$work"
[ ! -e "$work/.git" ]
cmake -DSOURCE_DIR="$work" -DOUTPUT="$work/version.h" -DVERSION=1.2.3 -P "$work/cmake/Revision.cmake"
expected="#define ZELVO_REVISION \"$(git -C "$src" rev-parse --short HEAD)\""
grep -qxF "$expected" "$work/version.h" || { echo "expected $expected in:"; cat "$work/version.h"; exit 1; }
grep -qxF '#define ZELVO_VERSION "1.2.3"' "$work/version.h"
# Without git and without the filled-in file the build still goes through.
printf '$Format:%%h$\n' >"$work/cmake/revision.txt"
cmake -DSOURCE_DIR="$work" -DOUTPUT="$work/version.h" -DVERSION=1.2.3 -P "$work/cmake/Revision.cmake"
grep -qxF '#define ZELVO_REVISION "unknown"' "$work/version.h"
echo "revision from the archive: $expected"
