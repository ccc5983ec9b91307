#!/bin/sh
# Runs every example control file in out/examples/ and prints the fitted
# parameter lines and QUI2 of each.
set -e
build=${1:-build}
top=$(pwd)
dir="$top/out/examples"
mkdir -p "$dir"
# The control files and the data files they name.
find "$top/examples" -maxdepth 1 -type f -exec cp {} "$dir/" \;
cd "$dir"
for f in *.ctl; do
  name=${f%.ctl}
  "$top/$build/hyperfit" "$f" > "$name.console"
  echo "== $name (report out/examples/$name.doc)"
  grep "^SPECTRE" "$name.doc" | head -3
  grep "QUI2" "$name.doc" | sed 's/^ *//'
done
