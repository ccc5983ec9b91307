#!/bin/sh
# Regenerates difference_plot.ctl: the fit block of head.ctl followed by the counts that
# hfgen computes from the true model in model.ctl, with Poisson noise from a
# fixed start value.
#   sh make.sh [HFGEN [OUTDIR]]   (defaults: build/hfgen of the repository, this folder)
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../make_common.sh"
"$gen" --base 500000 --noise-start 24 --header "$here/head.ctl" -o "$out/difference_plot.ctl" "$here/model.ctl"
