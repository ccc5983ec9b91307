#!/bin/sh
# Rewrites the expected files of the end-to-end cases in tests/cases/ from the
# current program: each case's control file is run in a scratch folder and
# every file the run writes, with its console output as console.txt, replaces
# the case's expected/ folder. Review the change with `git diff` before
# committing it: an expected file is checked by hand, never taken on trust.
#   sh tools/update_golden.sh [-b BUILD] [CASE...]   (defaults: build, every case)
# Run from the top of the repository.
set -e
build=build
if [ "$1" = "-b" ]; then
  build=$2
  shift 2
fi
top=$(pwd)
case $build in
  /*) exe="$build/hyperfit" ;;
  *) exe="$top/$build/hyperfit" ;;
esac
[ -x "$exe" ] || { echo "no executable $exe (build it first)" >&2; exit 1; }
if [ $# -eq 0 ]; then
  for d in tests/cases/*/; do set -- "$@" "$(basename "$d")"; done
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for name in "$@"; do
  src="$top/tests/cases/$name"
  [ -f "$src/$name.ctl" ] || { echo "no case $name" >&2; exit 1; }
  run="$tmp/$name"
  mkdir "$run"
  cp "$src/$name.ctl" "$run/"
  echo "'$name.ctl'" > "$run/fichier.tmp"
  status=0
  (cd "$run" && "$exe" > "$tmp/$name.out" 2> "$tmp/$name.err") || status=$?
  if [ $status -ne 0 ] || [ -s "$tmp/$name.err" ]; then
    echo "$name: exit status $status" >&2
    cat "$tmp/$name.err" >&2
    exit 1
  fi
  rm "$run/$name.ctl" "$run/fichier.tmp"
  mv "$tmp/$name.out" "$run/console.txt"
  rm -rf "$src/expected"
  mv "$run" "$src/expected"
  echo "$name: $(ls "$src/expected" | tr '\n' ' ')"
done
