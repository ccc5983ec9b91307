"""Calibrates the velocity on an iron foil, then fits a sample recorded with
the same drive, and draws the sample's data, fit and residuals.

    python3 fit_iron_foil.py [FOIL_FILE SAMPLE_FILE] [PICTURE]

Both files are 1024-channel mirror recordings in one column. Defaults:
../mirror_1024.asc and ../hematite_1024.asc beside this script, and
sample.png in the working folder.
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt

import hyperfit

here = Path(__file__).resolve().parent
args = sys.argv[1:]
foil_file = Path(args[0]) if len(args) >= 2 else here.parent / "mirror_1024.asc"
sample_file = Path(args[1]) if len(args) >= 2 else here.parent / "hematite_1024.asc"
picture = Path(args[-1]) if len(args) in (1, 3) else Path("sample.png")

# The foil: the drive is set to 0.04 mm/s per channel (nominal). A block with
# a CALIBRATION line and no subspectrum finds the six lines of alpha-iron,
# fits them and gives the true step, the fold point and the zero of the
# shifts against alpha-iron; the source (57Co in Rh) tells the direction.
foil, info = hyperfit.read_counts(foil_file)
print(f"{foil_file.name}: {len(foil)} counts, format {info['format']} ({info['layout']})")
calibration = hyperfit.fit(foil, cn=0.04, isym=2, subspectra=[], flags=[],
                           keywords=["CALIBRATION source=rh"])["velocity_calibration"]
step, zero = calibration["step"], calibration["alpha_iron_zero"]
print(f"step {step['value']:.6f} +- {step['sd']:.6f} mm/s (nominal 0.04), "
      f"fold point {calibration['fold_point']['value']:.2f}, "
      f"alpha-iron at {zero['value']:.4f} mm/s")

# The sample, fitted with the calibrated step: one sextet with its shift,
# width, height, quadrupole shift and field adjusted.
sample, _ = hyperfit.read_counts(sample_file)
block = hyperfit.fit(sample, cn=step["value"], isym=2,
                     subspectra=[dict(DI=0.3, GA=0.15, H1=50000, SQ=-0.1, CH=500)],
                     flags=[[1, 1, 1, 1, 1, 0, 0, 0, 0, 0]])
p = block["subspectra"][0]["parameters"]
for name in ("DI", "GA", "SQ", "CH"):
    print(f"{name} = {p[name]['value']:.4f} +- {p[name]['sd']:.4f}")
print(f"DI against alpha-iron = {p['DI']['value'] - zero['value']:.4f} mm/s")
print(f"QUI2 {block['QUI2']:.3f}, {block['passes']} passes, {block['stop']['reason']}")

s = block["spectra"]
v, y, f = s["velocity"], s["experimental"], s["calculated"]
fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(7, 5),
                                  gridspec_kw={"height_ratios": [3, 1]})
top.plot(v, y, ".", ms=2, color="0.3", label="data")
top.plot(v, f, "-", color="C3", label="fit")
top.set_ylabel("counts")
top.legend()
bottom.plot(v, y - f, ".", ms=2, color="C0")
bottom.axhline(0, color="0.5", lw=0.5)
bottom.set_xlabel("velocity (mm/s)")
bottom.set_ylabel("residual")
fig.tight_layout()
fig.savefig(picture, dpi=100)
print(f"picture: {picture}")
