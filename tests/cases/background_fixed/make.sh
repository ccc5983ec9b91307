#!/bin/sh
# Regenerates background_fixed.ctl: the counts of model.ctl on the background
# spectrum of shape.ctl, after the fit block of head.ctl (see background_case in
# make_common.sh).
#   sh make.sh [HFGEN [OUTDIR]]   (defaults: build/hfgen of the repository, this folder)
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../make_common.sh"
background_case 25 background_fixed
