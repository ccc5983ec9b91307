"""Reads a 1024-channel mirror recording of an iron foil, folds and fits it,
and draws the data, the fit and the residuals.

    python3 fit_iron_foil.py [DATA_FILE] [PICTURE]

Defaults: ../mirror_1024.asc beside this script, and iron_foil.png in the
working folder.
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt

import hyperfit

here = Path(__file__).resolve().parent
data = Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent / "mirror_1024.asc"
picture = Path(sys.argv[2]) if len(sys.argv) > 2 else Path("iron_foil.png")

# The raw channels as the file holds them, and what the reader found.
counts, info = hyperfit.read_counts(data)
print(f"{data.name}: {len(counts)} counts, format {info['format']} ({info['layout']})")

# One sextet; the shift, width, height and field are fitted with the base line.
# ISYM = 2 folds the mirror recording at the fold point the program finds.
block = hyperfit.fit(counts, cn=0.036, isym=2,
                     subspectra=[dict(DI=-0.05, GA=0.15, H1=60000, CH=320)],
                     flags=[[1, 1, 1, 0, 1, 0, 0, 0, 0, 0]])
p = block["subspectra"][0]["parameters"]
for name in ("DI", "GA", "CH"):
    print(f"{name} = {p[name]['value']:.4f} +- {p[name]['sd']:.4f}")
print(f"fold point {block['fold']['point']:.3f}, QUI2 {block['QUI2']:.3f}, "
      f"{block['passes']} passes, {block['stop']['reason']}")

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
