"""The worked example of the Python guide runs headless and draws its picture."""

import subprocess
import sys

from conftest import SOURCE


def test_example_script_writes_its_picture(tmp_path):
    script = SOURCE / "examples" / "python" / "fit_iron_foil.py"
    examples = SOURCE / "examples"
    p = subprocess.run([sys.executable, str(script), str(examples / "mirror_1024.asc"),
                        str(examples / "hematite_1024.asc"), "sample.png"],
                       cwd=tmp_path, capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    # The foil was made with the step 0.036 mm/s, the sample 0.37 mm/s from
    # alpha-iron; the script starts from the nominal step 0.04.
    assert "step 0.0360" in p.stdout and "converged" in p.stdout
    assert "DI against alpha-iron = 0.37" in p.stdout
    picture = tmp_path / "sample.png"
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and picture.stat().st_size > 10000
    # Nothing else was written.
    assert sorted(q.name for q in tmp_path.iterdir()) == ["sample.png"]
