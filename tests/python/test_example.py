"""The worked example of the Python guide runs headless and draws its picture."""

import subprocess
import sys

from conftest import SOURCE


def test_example_script_writes_its_picture(tmp_path):
    script = SOURCE / "examples" / "python" / "fit_iron_foil.py"
    p = subprocess.run([sys.executable, str(script), str(SOURCE / "examples" / "mirror_1024.asc"),
                        "foil.png"], cwd=tmp_path, capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert "CH = " in p.stdout and "converged" in p.stdout
    picture = tmp_path / "foil.png"
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and picture.stat().st_size > 10000
    # Nothing else was written.
    assert sorted(q.name for q in tmp_path.iterdir()) == ["foil.png"]
