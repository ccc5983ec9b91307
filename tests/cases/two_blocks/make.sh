#!/bin/sh
# Regenerates two_blocks.ctl: two fit blocks, each (headN.ctl) followed by the
# counts that hfgen computes from its true model (modelN.ctl), with Poisson
# noise from a fixed start value.
#   sh make.sh [HFGEN [OUTDIR]]   (defaults: build/hfgen of the repository, this folder)
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../make_common.sh"
"$gen" --base 1000000 --noise-start 28 --header "$here/head1.ctl" -o "$tmp/block1" "$here/model1.ctl"
"$gen" --base 1000000 --noise-start 29 --header "$here/head2.ctl" -o "$tmp/block2" "$here/model2.ctl"
cat "$tmp/block1" "$tmp/block2" > "$out/two_blocks.ctl"
