"""hyperfit.read_counts: the data-file readers."""

import numpy as np
import pytest

import hyperfit
from conftest import SOURCE, hfgen

MODEL = SOURCE / "examples" / "sources" / "doublet.model"


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("data")
    out = {}
    for f in ("columns", "channels", "spe", "mca", "mpa"):
        out[f] = folder / f"doublet.{f}"
        hfgen("--format", f, "-o", out[f], MODEL)
    return out


@pytest.mark.parametrize("fmt, detected", [
    ("columns", "columns"), ("channels", "columns"), ("spe", "spe"), ("mca", "mca"),
    ("mpa", "mpa")])
def test_every_format_gives_the_same_counts(fmt, detected, files):
    ref, _ = hyperfit.read_counts(files["columns"])
    counts, info = hyperfit.read_counts(files[fmt])
    assert info["format"] == detected
    assert counts.dtype == np.int64 and np.array_equal(counts, ref) and len(ref) == 256
    # Named rather than found: the same.
    named, _ = hyperfit.read_counts(files[fmt], format=detected)
    assert np.array_equal(named, ref)


def test_options(files):
    ref, _ = hyperfit.read_counts(files["columns"])
    assert np.array_equal(hyperfit.read_counts(files["columns"], first=11)[0], ref[10:])
    assert np.array_equal(hyperfit.read_counts(files["columns"], skip=5)[0], ref[5:])
    counts, info = hyperfit.read_counts(files["channels"], column=2)
    assert info["column"] == 2 and np.array_equal(counts, ref)


@pytest.mark.parametrize("content, options, kind, message", [
    # Files that cannot be read: as the FILE line says it, naming the file.
    (None, {}, FileNotFoundError,
     r'data\.txt: data file: expected a readable file, found "no such file"'),
    ("folder", {}, IsADirectoryError,
     r'data\.txt: data file: expected a readable file, found "a folder"'),
    ("1 2 3\nfour\n", {}, ValueError, r"data\.txt:2: data file: expected"),
    ("1\n2\n", {"format": "xyz"}, ValueError, "format: expected"),
    ("1\n2\n", {"first": 0}, ValueError, "first: expected"),
    ("1\n2\n", {"first": 5}, ValueError, "data file"),
    ("1\n-2\n", {}, ValueError, "data file"),
    ("1\n2\n", {"format": "spe"}, ValueError, "data file"),
])
def test_errors(content, options, kind, message, tmp_path):
    path = tmp_path / "data.txt"
    if content == "folder":
        path.mkdir()
    elif content is not None:
        path.write_text(content)
    with pytest.raises(kind, match=message):
        hyperfit.read_counts(path, **options)
