"""hyperfit.spectrum and hyperfit.pattern: the model of a block, against the
calculated spectra of the command line."""

import numpy as np
import pytest

import hyperfit
from conftest import EXAMPLES

VALUES = ("DI", "GA", "H1", "SQ", "CH", "ETA", "TETA", "GAMA", "BETA", "ALFA")


def model_of(block):
    """The arguments of spectrum() for a fitted block of the JSON: its final
    values, options, velocity step and base line."""
    subs = []
    for sub in block["subspectra"]:
        p = sub["parameters"]
        d = {k: p[k]["value"] for k in VALUES}
        d["MONOC"] = sub.get("MONOC", 0)
        subs.append(d)
    options = list(block["options"])
    options[3] = 0  # the background is added by the block, not the model
    keywords = []
    if "thick" in block:  # the transmission integral, at the fitted source values
        t = block["thick"]
        keywords.append(f"THICK fs={t['FS']['value']!r} gs={t['GS']['value']!r}")
    curve = block["base_line"].get("curve")
    if curve is not None:  # the curved base line, at its fitted coefficients
        keywords.append(f"BASELINE p1={curve['P1']['value']!r} p2={curve['P2']['value']!r}")
    for sub in block["subspectra"]:  # the textures, at their fitted values
        if "texture" in sub:
            keywords.append(f"TEXTURE sub={sub['index']} c={sub['texture']['value']!r}")
    return dict(channels=block["N"], cn=block["CN"], subspectra=subs,
                base=block["base_line"]["fitted"], options=options, keywords=keywords)


@pytest.mark.parametrize("name", EXAMPLES)
def test_spectrum_equals_the_calculated_spectrum(name, cli_json):
    # Every fitted block whose model is its subspectra alone: no background,
    # one width per subspectrum.
    for block in cli_json(name)["blocks"]:
        if block["status"] != "fitted" or block["background"] is not None:
            continue
        if any(sub["line_width_mode"] != 0 for sub in block["subspectra"]):
            continue
        if "folded_in_pairs" in block:  # the mean of the model at the two velocities of each pair
            continue
        args = model_of(block)
        y = hyperfit.spectrum(**args)
        # The JSON writes each single-precision value as the shortest number
        # that reads back as it: compared as single precision, bit for bit.
        expected = np.array(block["spectra"]["calculated"], dtype=np.float32)
        assert np.array_equal(y.astype(np.float32), expected), block["title"]


@pytest.mark.parametrize("sub, positions, intensities", [
    # A doublet: two lines at DI -+ SQ/2 of equal intensity (4 each of 8).
    (dict(DI=0.3, SQ=0.8), [-0.1, 0.7], [4, 4]),
    # A powder sextet of alpha-iron (330 kOe): 3:2:1:1:2:3 of 8, about -+5.31 mm/s.
    (dict(CH=330.0), [-5.312, -3.076, -0.840, 0.840, 3.076, 5.312],
     [2, 4 / 3, 2 / 3, 2 / 3, 4 / 3, 2]),
    # A single line: every line at DI.
    (dict(DI=-0.1), [-0.1], [8]),
])
def test_pattern(sub, positions, intensities):
    p = hyperfit.pattern(sub)
    assert p["intensities"].sum() == pytest.approx(8.0, rel=1e-6)
    # The lines that carry intensity, merged where they coincide.
    seen = {}
    for x, w in zip(p["positions"], p["intensities"]):
        if w > 1e-6:
            key = round(float(x), 3)
            seen[key] = seen.get(key, 0.0) + float(w)
    assert sorted(seen) == pytest.approx(positions, abs=2e-3)
    assert [seen[k] for k in sorted(seen)] == pytest.approx(intensities, abs=1e-4)
