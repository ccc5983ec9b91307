"""Shared fixtures of the Python tests: the program, the examples copied into
a temporary folder, and runs of the command line with --json."""

import json
import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

SOURCE = Path(os.environ["HF_SOURCE_DIR"])
EXE = os.environ["HF_EXE"]
BUILD = Path(os.environ["HF_BINARY_DIR"])
EXAMPLES = sorted(p.name for p in (SOURCE / "examples").glob("*.ctl"))


def copy_examples(folder):
    """The example control files and the data files they name, in folder."""
    folder.mkdir(parents=True, exist_ok=True)
    for p in (SOURCE / "examples").iterdir():
        if p.is_file():
            shutil.copy(p, folder / p.name)
    return folder


def run_cli(folder, *args):
    """The command line in folder; returns (status, stdout, stderr)."""
    p = subprocess.run([EXE, *args], cwd=folder, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


@pytest.fixture(scope="session")
def cli_json(tmp_path_factory):
    """The command line's JSON document of an example, by control-file name
    (each example run once, with --json)."""
    folder = copy_examples(tmp_path_factory.mktemp("cli"))
    docs = {}

    def get(name):
        if name not in docs:
            status, _, err = run_cli(folder, "--json", name)
            assert status == 0, err
            docs[name] = json.loads((folder / name.replace(".ctl", ".json")).read_text())
        return docs[name]

    return get


def plain(value):
    """A result of the module with its numpy arrays as lists (NaN as None, as
    the JSON writes a value that is not finite)."""
    if isinstance(value, np.ndarray):
        return [plain(v) for v in value.tolist()] if value.ndim > 1 else [
            None if isinstance(v, float) and v != v else v for v in value.tolist()]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def hfgen(*args):
    subprocess.run([str(BUILD / "hfgen"), *map(str, args)], check=True, capture_output=True)
