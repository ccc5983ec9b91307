#!/bin/sh
# Regenerates background_fixed.ctl. The background spectrum (a broad line, without noise,
# as a measured and smoothed background would be) is computed from shape.ctl
# and follows both the true model of model.ctl and the fit block of head.ctl;
# hfgen then computes the counts of the model, with Poisson noise from a fixed
# start value, and writes them after the fit block.
#   sh make.sh [HFGEN [OUTDIR]]   (defaults: build/hfgen of the repository, this folder)
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../make_common.sh"
"$gen" --base 100000 --no-noise -o "$tmp/shape" "$here/shape.ctl"
title="BACKGROUND: SOURCE HOLDER LINE"
{ cat "$here/model.ctl"; echo "$title"; cat "$tmp/shape"; } > "$tmp/model"
{ cat "$here/head.ctl"; echo "$title"; cat "$tmp/shape"; } > "$tmp/head"
"$gen" --base 1000000 --noise-start 25 --header "$tmp/head" -o "$out/background_fixed.ctl" "$tmp/model"
