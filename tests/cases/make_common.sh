# Sourced by the make.sh of every case, once it has set `here` (its own
# folder): the generator and the output folder from the script's arguments
# (defaults: build/hfgen of the repository, the case's folder), and a scratch
# folder `tmp` removed when the script ends.
gen=${1:-$here/../../../build/hfgen}
out=${2:-$here}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
