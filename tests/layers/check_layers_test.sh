#!/bin/sh
# The layer check on a small tree with one include that points up and one
# folder the layer list leaves out: it must fail and name both.
set -u
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/fixture" || exit 1
out=$(sh "$here/check_layers.sh" src layers.md)
status=$?
expected='src/extra: a folder that the layer list of layers.md does not name
src/low/bad.cpp:3: includes "top/a.hpp": low may not include top, a higher layer'
if [ "$status" -eq 0 ]; then
  echo "the check passed a tree with an include that points up"
  exit 1
fi
if [ "$out" != "$expected" ]; then
  printf 'the check said:\n%s\nexpected:\n%s\n' "$out" "$expected"
  exit 1
fi
