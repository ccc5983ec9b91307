"""setup.py, the pip route of the Python module: before it builds, it names the
Debian build packages that are missing in one line, as `make deps` does."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE

pytest.importorskip("setuptools")

# A dpkg-query that knows every package but these two.
FAKE_DPKG_QUERY = """#!/bin/sh
for last; do :; done
case "$last" in pkg-config|libcairo2-dev) exit 1;; *) printf 'install ok installed';; esac
"""


def test_missing_build_packages_are_named_in_one_line(tmp_path):
    top = tmp_path / "top"
    top.mkdir()
    for name in ("setup.py", "Makefile", "CMakeLists.txt"):
        shutil.copy(SOURCE / name, top / name)
    fake = tmp_path / "bin"
    fake.mkdir()
    (fake / "dpkg-query").write_text(FAKE_DPKG_QUERY)
    (fake / "dpkg-query").chmod(0o755)
    env = {**os.environ, "PATH": f"{fake}{os.pathsep}{os.environ['PATH']}"}
    p = subprocess.run([sys.executable, "setup.py", "-q", "build_ext"], cwd=top, env=env,
                       capture_output=True, text=True)
    assert p.returncode == 1
    assert p.stderr.strip().splitlines()[-1] == (
        "missing Debian packages: pkg-config libcairo2-dev (install them with apt-get)")
    # Nothing was configured.
    assert not (top / "build-pip" / "cmake").exists()
