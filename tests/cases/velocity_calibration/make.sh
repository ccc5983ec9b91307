#!/bin/sh
# Regenerates velocity_calibration.ctl: a calibration block on an alpha-iron
# foil and two blocks that take its calibration, each (headN.ctl) followed by
# the counts that hfgen computes from its true model (modelN.ctl), with
# Poisson noise from a fixed start value; the first two recorded mirror-wise.
#   sh make.sh [HFGEN [OUTDIR]]   (defaults: build/hfgen of the repository, this folder)
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../make_common.sh"
"$gen" --base 1000000 --mirror 256 --noise-start 31 --header "$here/head1.ctl" -o "$tmp/block1" "$here/model1.ctl"
"$gen" --base 1000000 --mirror 256 --noise-start 32 --header "$here/head2.ctl" -o "$tmp/block2" "$here/model2.ctl"
"$gen" --base 1000000 --noise-start 33 --header "$here/head3.ctl" -o "$tmp/block3" "$here/model3.ctl"
cat "$tmp/block1" "$tmp/block2" "$tmp/block3" > "$out/velocity_calibration.ctl"
