# Sourced by the make.sh of every case, once it has set `here` (its own
# folder): the generator and the output folder from the script's arguments
# (defaults: build/hfgen of the repository, the case's folder), and a scratch
# folder `tmp` removed when the script ends.
gen=${1:-$here/../../../build/hfgen}
out=${2:-$here}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The cases on a background spectrum: the background (a broad line, without
# noise, as a measured and smoothed background would be) is computed from the
# case's shape.ctl and follows both the true model of model.ctl and the fit
# block of head.ctl; hfgen then computes the counts of the model, with Poisson
# noise from the start value $1, and writes them after the fit block into
# $out/$2.ctl.
background_case() {
  "$gen" --base 100000 --no-noise -o "$tmp/shape" "$here/shape.ctl"
  title="BACKGROUND: SOURCE HOLDER LINE"
  { cat "$here/model.ctl"; echo "$title"; cat "$tmp/shape"; } > "$tmp/model"
  { cat "$here/head.ctl"; echo "$title"; cat "$tmp/shape"; } > "$tmp/head"
  "$gen" --base 1000000 --noise-start "$1" --header "$tmp/head" -o "$out/$2.ctl" "$tmp/model"
}
