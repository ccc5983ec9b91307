#!/bin/sh
# Regenerates the example control files examples/*.ctl from examples/sources/:
# NAME.model holds the true model (a block without counts), NAME.head the
# records of the fit block with its start values; hfgen computes the counts
# from the model, adds Poisson noise from a fixed start value and writes them
# after the head, or, for a head that ends with a FILE line, into the data
# file it names.
#   sh tools/make_examples.sh [BUILD [OUT]]   (defaults: build, examples)
# Run from the top of the repository.
set -e
build=${1:-build}
out=${2:-examples}
gen="$build/hfgen"
src=examples/sources
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$gen" --base 100000 --mirror 513.37 --noise-start 11 \
  --header "$src/iron_calibration.head" -o "$out/iron_calibration.ctl" "$src/iron_calibration.model"
# The same foil recorded about the fold point 514.79, folded in pairs (FOLD):
# the counts summed as read, the fold point in the model.
"$gen" --base 100000 --mirror 514.79 --noise-start 26 \
  --header "$src/folded_in_pairs.head" -o "$out/folded_in_pairs.ctl" "$src/folded_in_pairs.model"
"$gen" --base 1000000 --noise-start 12 \
  --header "$src/doublet.head" -o "$out/doublet.ctl" "$src/doublet.model"
"$gen" --base 1000000 --noise-start 13 --iform 2 \
  --header "$src/two_sites.head" -o "$out/two_sites.ctl" "$src/two_sites.model"
"$gen" --base 1000000 --noise-start 14 --iform 3 --ncc 10 \
  --header "$src/single_crystal.head" -o "$out/single_crystal.ctl" "$src/single_crystal.model"
"$gen" --base 1000000 --noise-start 15 \
  --header "$src/distribution.head" -o "$out/distribution.ctl" "$src/distribution.model"
"$gen" --base 1000000 --noise-start 17 \
  --header "$src/spin_structure.head" -o "$out/spin_structure.ctl" "$src/spin_structure.model"
"$gen" --base 1000000 --noise-start 18 \
  --header "$src/iron_matrix_source.head" -o "$out/iron_matrix_source.ctl" \
  "$src/iron_matrix_source.model"
"$gen" --base 1000000 --noise-start 19 \
  --header "$src/sextet_distribution.head" -o "$out/sextet_distribution.ctl" \
  "$src/sextet_distribution.model"
"$gen" --base 1000000 --noise-start 22 \
  --header "$src/thick_foil.head" -o "$out/thick_foil.ctl" "$src/thick_foil.model"
"$gen" --base 1000000 --noise-start 23 \
  --header "$src/curved_base_line.head" -o "$out/curved_base_line.ctl" "$src/curved_base_line.model"
"$gen" --base 1000000 --noise-start 24 \
  --header "$src/textured_foil.head" -o "$out/textured_foil.ctl" "$src/textured_foil.model"

# A lab's two-column file (channel from 0, count) of a mirror recording whose
# velocity falls with the channel: the control file names it on a FILE line.
"$gen" --base 2400000 --mirror 512.4 --noise-start 18 --format channels \
  -o "$out/lab_two_column.txt" "$src/lab_two_column.model"
cp "$src/lab_two_column.head" "$out/lab_two_column.ctl"

# A 1024-channel mirror recording in a one-column file (an analyser's .asc
# export), folded to 512 channels.
"$gen" --base 200000 --mirror 1026.2 --noise-start 19 --format columns \
  -o "$out/mirror_1024.asc" "$src/mirror_1024.model"
cp "$src/mirror_1024.head" "$out/mirror_1024.ctl"
# A sample recorded with the same drive, for the Python example: the foil
# above calibrates the velocity, this file is fitted with it.
"$gen" --base 200000 --mirror 1026.2 --noise-start 20 --format columns \
  -o "$out/hematite_1024.asc" "$src/hematite_1024.model"

# A 1024-channel mirror recording whose second half runs at a step 0.5 %
# larger than the first's: its UNFOLD line fits the two halves apart.
"$gen" --base 100000 --mirror 1025.6 --second-step 1.005 --noise-start 25 \
  --header "$src/unfolded_mirror.head" -o "$out/unfolded_mirror.ctl" "$src/unfolded_mirror.model"

# A velocity calibration and two samples recorded with the same drive, the
# velocity falling with the channel: the foil's block finds the step, its
# direction, the zero of the shifts against alpha-iron and the fold point
# from the nominal step 0.07; the samples' blocks take them.
for part in foil:21 hematite:22 doublet:23; do
  name=${part%:*}
  "$gen" --base 100000 --mirror 513.4 --noise-start ${part#*:} \
    --header "$src/velocity_calibration_$name.head" -o "$tmp/$name" \
    "$src/velocity_calibration_$name.model"
done
cat "$tmp/foil" "$tmp/hematite" "$tmp/doublet" > "$out/velocity_calibration.ctl"

# A series of four spectra of an iron foil oxidising: the iron's sextet and
# the oxide's doublet keep their shifts, field and splitting, their areas
# change. The first block's SERIES line makes the four one global fit.
for i in 1 2 3 4; do
  "$gen" --base 1000000 --noise-start $((30 + i)) \
    --header "$src/series_$i.head" -o "$tmp/series_$i" "$src/series_$i.model"
done
cat "$tmp/series_1" "$tmp/series_2" "$tmp/series_3" "$tmp/series_4" > "$out/series.ctl"

# The background spectrum: its shape (without noise, as a measured and
# smoothed background would be) follows the model and the fit block alike.
"$gen" --base 100000 --no-noise -o "$tmp/shape" "$src/background_shape.model"
{ cat "$src/background.model"; echo "BACKGROUND: SOURCE HOLDER LINE"; cat "$tmp/shape"; } > "$tmp/model"
{ cat "$src/background.head"; echo "BACKGROUND: SOURCE HOLDER LINE"; cat "$tmp/shape"; } > "$tmp/head"
"$gen" --base 1000000 --noise-start 16 --header "$tmp/head" -o "$out/background.ctl" "$tmp/model"
echo "examples regenerated in $out/"
