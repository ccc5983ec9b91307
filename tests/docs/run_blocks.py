"""Runs the code blocks of Markdown files, so that the commands the docs show
keep working.

    python3 run_blocks.py --source TOP --build BUILD FILE.md ...

For each file (a path under TOP), a scratch folder is made outside the source
tree holding a copy of TOP's examples/ and tools/, and build/ with the built
program, hfgen and the Python package of BUILD (symbolic links). The blocks of
the file then run there, in the order of the file, so a block can use what an
earlier block of the same file made:

- a ```sh (or ```bash) block runs as a shell script that stops at its first
  failing command (sh -e), with build/ on PATH, so `hyperfit` is the built one;
- a ```python block runs with the interpreter running this script and
  PYTHONPATH=build/python, so `import hyperfit` takes the built package;
- a block whose fence has another language, or none, is not run (control-file
  text, report excerpts);
- a block preceded, on the line just above its fence, by
  `<!-- not run: REASON -->` is not run (an install command, a cluster job);
- a block preceded by `<!-- file: NAME -->` is written to NAME in the scratch
  folder before any block of the file runs (a model or a header that a later
  command reads), and is not run.

A block that fails is named by its file and the line of its fence, with its
output; the exit status is 1 when a block failed or a marker is wrong, else 0.
"""

import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

RUN = {"sh": "sh", "bash": "sh", "python": "python"}
FENCE = re.compile(r"^(\s*)(`{3,})\s*([\w+-]*)\s*$")
MARKER = re.compile(r"^\s*<!--\s*(not run|file)\s*:\s*(.*?)\s*-->\s*$")
# The copies of the top of the repository that blocks may read.
COPIED = ("examples", "tools")
BUILT = ("hyperfit", "hfgen", "python")


@dataclass
class Block:
    line: int  # line of the opening fence, from 1
    lang: str
    text: str
    marker: str = ""  # "not run", "file" or ""
    value: str = ""  # the reason or the file name


class MarkdownError(Exception):
    pass


def blocks_of(text, name):
    """The fenced blocks of a Markdown text, with the marker above each."""
    lines = text.split("\n")
    found = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, ticks, lang = m.group(1), m.group(2), m.group(3)
        j = i + 1
        while j < len(lines) and lines[j].strip() != ticks:
            j += 1
        if j == len(lines):
            raise MarkdownError(f"{name}:{i + 1}: the block is not closed")
        body = [l[len(indent):] if l.startswith(indent) else l.lstrip() for l in lines[i + 1:j]]
        b = Block(i + 1, lang, "\n".join(body) + "\n")
        mk = MARKER.match(lines[i - 1]) if i > 0 else None
        if mk:
            b.marker, b.value = mk.group(1), mk.group(2)
            if not b.value:
                raise MarkdownError(f"{name}:{i}: the marker `<!-- {b.marker}: -->` needs "
                                    + ("a reason" if b.marker == "not run" else "a file name"))
            if b.marker == "file" and (lang in RUN or "/" in b.value or b.value.startswith(".")):
                raise MarkdownError(
                    f"{name}:{i}: `<!-- file: {b.value} -->` must stand above a block that is not "
                    "run (no sh or python fence) and name a file of the scratch folder, without /")
        found.append(b)
        i = j + 1
    return found


def scratch_copy(source, build, folder):
    """The scratch top: the copied folders and build/ pointing at the build."""
    for name in COPIED:
        if (source / name).is_dir():
            shutil.copytree(source / name, folder / name, symlinks=True)
    (folder / "build").mkdir()
    for name in BUILT:
        if (build / name).exists():
            os.symlink(build / name, folder / "build" / name)


def environment(folder):
    env = dict(os.environ)
    env["PATH"] = f"{folder / 'build'}{os.pathsep}{env.get('PATH', '')}"
    env["PYTHONPATH"] = "build/python"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env["MPLBACKEND"] = "Agg"
    env["HOME"] = str(folder / "home")
    return env


def cpu_seconds():
    """Processor time of the finished blocks, user and system."""
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def run_block(b, folder, env, timeout):
    if RUN[b.lang] == "sh":
        command = ["sh", "-e", "-c", b.text, "sh"]
    else:
        command = [sys.executable, "-c", b.text]
    try:
        p = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return p.returncode, p.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode(errors="replace")
        return None, out + f"\n(stopped after {timeout} s)"


def run_file(source, build, name, timeout, keep):
    """Runs the blocks of one file; returns the number of failures."""
    path = source / name
    try:
        blocks = blocks_of(path.read_text(encoding="utf-8"), name)
    except (OSError, MarkdownError) as e:
        print(e)
        return 1
    folder = Path(tempfile.mkdtemp(prefix="docs-blocks-"))
    failures = 0
    ran = skipped = 0
    try:
        scratch_copy(source, build, folder)
        (folder / "home").mkdir()
        env = environment(folder)
        for b in blocks:
            if b.marker == "file":
                (folder / b.value).write_text(b.text, encoding="utf-8")
        for b in blocks:
            where = f"{name}:{b.line}"
            if b.lang not in RUN or b.marker == "file":
                continue
            if b.marker == "not run":
                skipped += 1
                print(f"{where}: not run: {b.value}")
                continue
            start, cpu = time.monotonic(), cpu_seconds()
            status, out = run_block(b, folder, env, timeout)
            took, cpu = time.monotonic() - start, cpu_seconds() - cpu
            ran += 1
            if status == 0:
                print(f"{where}: ```{b.lang} block ran ({took:.2f} s, {cpu:.2f} s of processor)")
                continue
            failures += 1
            why = "did not end" if status is None else f"ended with status {status}"
            print(f"{where}: the ```{b.lang} block {why}:")
            print("  " + b.text.rstrip().replace("\n", "\n  "))
            print("its output:")
            print("  " + out.rstrip().replace("\n", "\n  "))
        print(f"{name}: {ran} blocks run, {skipped} marked not run, {failures} failed")
    finally:
        if keep:
            print(f"{name}: scratch folder kept: {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--source", required=True, type=Path, help="top of the repository")
    ap.add_argument("--build", required=True, type=Path, help="build folder")
    ap.add_argument("--timeout", type=float, default=300.0, help="seconds a block may take")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folders")
    ap.add_argument("files", nargs="+", help="Markdown files, relative to --source")
    a = ap.parse_args()
    source, build = a.source.resolve(), a.build.resolve()
    failures = sum(run_file(source, build, f, a.timeout, a.keep) for f in a.files)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
