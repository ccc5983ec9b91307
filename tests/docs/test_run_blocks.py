"""The runner of the docs' code blocks, on small Markdown files: what it runs,
where, in what order, what it skips, and how it names a block that fails."""

import subprocess
import sys
from pathlib import Path

import pytest

RUNNER = Path(__file__).with_name("run_blocks.py")

# A top of a repository with an example and a build whose program, hfgen and
# Python package are stand-ins that say who they are.
FAKE_PROGRAM = "#!/bin/sh\necho \"$(basename \"$0\") ran with $*\"\n"


@pytest.fixture
def top(tmp_path):
    source = tmp_path / "src"
    (source / "examples").mkdir(parents=True)
    (source / "examples" / "a.ctl").write_text("EXAMPLE\n")
    (source / "tools").mkdir()
    build = tmp_path / "build"
    (build / "python" / "hyperfit").mkdir(parents=True)
    (build / "python" / "hyperfit" / "__init__.py").write_text("WHERE = 'built'\n")
    for name in ("hyperfit", "hfgen"):
        (build / name).write_text(FAKE_PROGRAM)
        (build / name).chmod(0o755)
    return source, build


def run(top, text, name="doc.md"):
    source, build = top
    (source / name).write_text(text)
    p = subprocess.run([sys.executable, str(RUNNER), "--source", str(source), "--build",
                        str(build), name], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


GOOD = """# Title

Text.

```sh
cat examples/a.ctl > made.txt
echo changed > examples/a.ctl
build/hyperfit examples/a.ctl
hyperfit --on-path
build/hfgen -o x
```

A control file, not run:

```
NOT A COMMAND
```

<!-- file: model.txt -->
```
MODEL LINE
```

1. In a list:

   ```sh
   grep -q EXAMPLE made.txt
   grep -q 'MODEL LINE' model.txt
   ```

```python
import hyperfit
assert hyperfit.WHERE == "built"
```

<!-- not run: would fail here -->
```sh
exit 9
```

```text
exit 9
```
"""


def test_runs_sh_and_python_blocks_in_order_in_a_scratch_copy(top):
    status, out = run(top, GOOD)
    assert status == 0, out
    # Four blocks ran, in the order of the file; the indented one too.
    for line in (5, 26, 31):
        assert f"doc.md:{line}: ```" in out, out
    assert "doc.md: 3 blocks run, 1 marked not run, 0 failed" in out, out
    assert "doc.md:37: not run: would fail here" in out
    # The example was changed in the copy, never in the source tree.
    assert (top[0] / "examples" / "a.ctl").read_text() == "EXAMPLE\n"
    assert not (top[0] / "made.txt").exists()


def test_a_failing_block_is_named_with_its_line_and_output(top):
    text = ("# T\n\n```sh\necho first\n```\n\n"
            "```sh\necho 'what went wrong' >&2\nfalse\necho not reached\n```\n\n"
            "```python\nraise SystemExit('python says no')\n```\n\n"
            "```sh\nbuild/hyperfit later\n```\n")
    status, out = run(top, text)
    assert status == 1, out
    assert "doc.md:7: the ```sh block ended with status 1:" in out, out
    assert "what went wrong" in out
    assert "not reached" in out  # shown in the block, never in its output
    assert out.count("not reached") == 1, out
    assert "doc.md:13: the ```python block ended with status 1:" in out, out
    assert "python says no" in out
    # The blocks after a failure still run.
    assert "doc.md:17: ```sh block ran" in out, out
    assert "doc.md: 4 blocks run, 0 marked not run, 2 failed" in out, out


@pytest.mark.parametrize("text, message", [
    ("<!-- not run: -->\n```sh\nexit 1\n```\n", "doc.md:1: the marker `<!-- not run: -->` needs a reason"),
    ("<!-- file: a.sh -->\n```sh\necho\n```\n", "doc.md:1: `<!-- file: a.sh -->` must stand above a block that is not run"),
    ("<!-- file: ../out -->\n```\nx\n```\n", "doc.md:1: `<!-- file: ../out -->` must stand above"),
    ("text\n\n```sh\necho\n", "doc.md:3: the block is not closed"),
])
def test_wrong_markers_and_fences_fail(top, text, message):
    status, out = run(top, text)
    assert status == 1, out
    assert message in out, out
