"""hyperfit.run: the same run as the command line, its results as Python
objects."""

import filecmp
import json

import numpy as np
import pytest

import hyperfit
from conftest import EXAMPLES, copy_examples, plain, run_cli


def test_version():
    assert isinstance(hyperfit.__version__, str) and hyperfit.__version__[0].isdigit()


@pytest.mark.parametrize("name", EXAMPLES)
def test_run_equals_command_line(name, cli_json, tmp_path, monkeypatch):
    folder = copy_examples(tmp_path)
    monkeypatch.chdir(folder)
    doc = hyperfit.run(name, json=True)
    assert undated(plain(doc)) == undated(cli_json(name))
    # Spectra are numpy arrays, the components one array per block.
    for block in doc["blocks"]:
        if block["status"] == "fitted":
            s = block["spectra"]
            assert isinstance(s["calculated"], np.ndarray)
            assert s["components"].shape == (len(block["subspectra"]), len(s["velocity"]))
    # The result files are those of the command line, byte for byte.
    other = copy_examples(tmp_path / "cli")
    status, _, err = run_cli(other, "--json", name)
    assert status == 0, err
    stem = name[:-4]
    for ext in (".doc", ".fit", ".dat", ".par"):
        assert filecmp.cmp(folder / (stem + ext), other / (stem + ext), shallow=False), ext
    assert undated(json.loads((folder / (stem + ".json")).read_text())) == undated(
        json.loads((other / (stem + ".json")).read_text()))


def undated(doc):
    """A JSON document without the date of its calibrations: two runs of the
    same calibration a second apart differ only there."""
    if isinstance(doc, dict):
        return {k: undated(v) for k, v in doc.items() if k != "date"}
    if isinstance(doc, list):
        return [undated(v) for v in doc]
    return doc


def test_fit_options_reach_the_run(tmp_path, monkeypatch):
    monkeypatch.chdir(copy_examples(tmp_path))
    block = hyperfit.run("doublet.ctl", max_passes=1)["blocks"][0]
    assert block["passes"] <= 2 and block["fit_options"]["max_passes"]["value"] == 1


@pytest.mark.parametrize("text, kind, message", [
    # Unreadable records.
    ("TITLE\n256 8 0 1 513\nx\n", ValueError, "expected a real"),
    # No control file.
    (None, OSError, "no-such.ctl"),
])
def test_run_errors(text, kind, message, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    name = "bad.ctl" if text is not None else "no-such.ctl"
    if text is not None:
        (tmp_path / name).write_text(text)
    with pytest.raises(kind, match=message) as e:
        hyperfit.run(name)
    # The message is the program's diagnostic.
    _, _, err = run_cli(tmp_path, name)
    assert err.strip() == "hyperfit: " + str(e.value)


def test_bad_fit_option_is_value_error():
    with pytest.raises(ValueError, match="--max-passes"):
        hyperfit.run("any.ctl", max_passes=-1)
