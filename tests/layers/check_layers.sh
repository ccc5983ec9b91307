#!/bin/sh
# Fails when a source file includes a header of a higher layer.
#
#   check_layers.sh SRC_DIR ARCHITECTURE_MD
#
# The layers are the folders "(src/NAME)" of the code block under "## Layers"
# in ARCHITECTURE_MD, from the top layer down. A file in SRC_DIR/NAME may
# include "X/..." only for X its own folder or one listed below it. Every
# offending include is named with its file and line; a folder of SRC_DIR that
# the list leaves out is a fault too.
set -u
src=${1:?source folder}
doc=${2:?architecture notes}

order=$(awk '
  /^## Layers/ { in_section = 1; next }
  in_section && /^## / { exit }
  in_section && /^```/ { if (in_block) exit; in_block = 1; next }
  in_block {
    line = $0
    while (match(line, /\(src\/[a-z_]+\)/)) {
      print substr(line, RSTART + 5, RLENGTH - 6)
      line = substr(line, RSTART + RLENGTH)
    }
  }' "$doc")
if [ -z "$order" ]; then
  echo "$doc: no layer list (\"(src/NAME)\" lines in the code block under \"## Layers\")"
  exit 1
fi

status=0
for dir in "$src"/*/; do
  name=$(basename "$dir")
  if ! printf '%s\n' "$order" | grep -qx "$name"; then
    echo "$src/$name: a folder that the layer list of $doc does not name"
    status=1
  fi
done

# Rank 1 is the top layer.
ranks=$(printf '%s\n' "$order" | awk '{ print $0, NR }')
for layer in $order; do
  [ -d "$src/$layer" ] || continue
  # file:line:text of every include of a header in a folder.
  grep -rn --include='*.hpp' --include='*.cpp' --include='*.h' \
      '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' "$src/$layer" | sort |
    awk -v layer="$layer" -v ranks="$ranks" '
      BEGIN {
        n = split(ranks, r, "\n")
        for (i = 1; i <= n; ++i) { split(r[i], f, " "); rank[f[1]] = f[2] }
      }
      {
        split($0, at, ":")
        inc = $0
        sub(/^[^"]*"/, "", inc)
        sub(/".*/, "", inc)
        to = inc
        sub(/\/.*/, "", to)
        if ((to in rank) && rank[to] < rank[layer]) {
          printf "%s:%s: includes \"%s\": %s may not include %s, a higher layer\n",
                 at[1], at[2], inc, layer, to
          bad = 1
        }
      }
      END { exit bad }' || status=1
done
exit $status
