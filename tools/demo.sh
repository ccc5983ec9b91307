#!/bin/sh
# Runs the iron calibration example in out/demo/ and says where its results are.
set -e
build=${1:-build}
top=$(pwd)
exe="$top/$build/hyperfit"
demo="$top/out/demo"
mkdir -p "$demo"
cp "$top/examples/iron_calibration.ctl" "$demo/"
cd "$demo"
rm -f iron_calibration_*.svg iron_calibration_*.png iron_calibration.json
"$exe" --plot --json iron_calibration.ctl > console.txt
echo "hyperfit fitted examples/iron_calibration.ctl in out/demo/:"
echo "  report               out/demo/iron_calibration.doc"
echo "  parameter table      out/demo/iron_calibration.par"
echo "  velocity table       out/demo/iron_calibration.dat"
echo "  fit file             out/demo/iron_calibration.fit"
echo "  results for scripts  out/demo/iron_calibration.json"
for png in iron_calibration_*.png; do
  [ -e "$png" ] || continue
  echo "  picture              out/demo/$png (and ${png%.png}.svg)"
done
echo "  console lines        out/demo/console.txt"
echo
echo "Fitted subspectrum (from the report):"
grep -A 1 "^SPECTRE  1" iron_calibration.doc | head -2
grep "QUI2" iron_calibration.doc | tail -1
