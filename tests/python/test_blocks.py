"""Blocks as values: fit() hands the program a block's JSON form and its counts,
never control-file text; read_control and write_control read and write
control files as such blocks."""

import ast
import json
from pathlib import Path

import numpy as np
import pytest

import hyperfit
from conftest import EXAMPLES, SOURCE, copy_examples, plain, run_cli

# --- The package writes no control-file text --------------------------------

PACKAGE = SOURCE / "python" / "hyperfit"


def text_building(source):
    """The lines of a module that format values as record or count lines:
    outside an exception's message (a raise statement, or a call of an ...Error
    class), a line break added to a text or in an f-string, str.join on blanks
    or line breaks, str.format and % on a text, map(str, ...) or map(repr, ...),
    and f-strings that show a value with !r, !s or a format (as {cn!r} or
    {count:8d}) or whose text between the values holds no letter (as
    f"{ncan} 8 {isym} 1 {npli}"). The f-strings that name an argument in a
    message ("subspectrum {l}: DI") are none of these."""
    tree = ast.parse(source)
    message = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Raise) or (
                isinstance(node, ast.Call) and isinstance(node.func, ast.Name)
                and node.func.id.endswith("Error")):
            message.update(id(n) for n in ast.walk(node))
    found = []
    for node in ast.walk(tree):
        if id(node) in message:
            continue
        building = False
        if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Add):
            building = any(isinstance(v, ast.Constant) and isinstance(v.value, str)
                           and ("\n" in v.value or "\r" in v.value)
                           for v in (node.left, node.right))
        if isinstance(node, ast.JoinedStr):
            shown = [v for v in node.values if isinstance(v, ast.FormattedValue)]
            words = "".join(v.value for v in node.values if isinstance(v, ast.Constant))
            building = any(v.conversion != -1 or v.format_spec is not None for v in shown) or (
                len(shown) > 1 and not any(c.isalpha() for c in words)) or "\n" in words
            message.update(id(n) for n in ast.walk(node))
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute):
            on = node.func.value
            text = isinstance(on, ast.Constant) and isinstance(on.value, str)
            building |= text and (node.func.attr == "format" or (
                node.func.attr == "join" and on.value.strip() == ""))
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Name):
            building |= (node.func.id == "map" and isinstance(node.args[0], ast.Name)
                         and node.args[0].id in ("str", "repr"))
        if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Mod):
            building |= isinstance(node.left, ast.Constant) and isinstance(node.left.value, str)
        if building:
            found.append(node.lineno)
    return found


@pytest.mark.parametrize("snippet, builds", [
    # The ways a record or a count line is written.
    ('lines.append(f"{ncan} 8 {isym} 1 {npli}")', True),
    ('text = "\\n".join(lines) + "\\n"', True),
    ('line = " ".join(map(repr, values))', True),
    ('line = " ".join(map(str, flags))', True),
    ('line = "{} {}".format(cn, ns)', True),
    ('line = "%4d" % label', True),
    ('lines.append(f"{b.cn!r} {len(b.subspectra)} 0 0 {b.hbruit!r}")', True),
    ('line = f"{label:4d}" + "".join(f"{c:8d}" for c in counts)', True),
    ('text = line + "\\n"', True),
    ('text = f"{title}\\n"', True),
    # A message is not a record.
    ('raise ValueError(f"cn: expected a real number, found {value!r}")', False),
    ('raise ValueError(", ".join(sorted(unknown)))', False),
    ('return ValueError(f"counts: channel {i + 1}: found {a[i].item()!r}")', False),
    ('v = _integer(v, f"options: IOPT({k})")', False),
    ('_BREAKS = frozenset("\\n\\r\\v\\f")', False),
])
def test_the_search_finds_text_building(snippet, builds):
    assert bool(text_building(snippet)) == builds


@pytest.mark.parametrize("module", sorted(PACKAGE.glob("*.py")), ids=lambda p: p.name)
def test_the_package_builds_no_control_text(module):
    assert text_building(module.read_text()) == [], module.name


# --- Injection: values that would start another record or block -------------

GOOD = dict(counts=np.full(256, 1000000), cn=0.03125, subspectra=[dict(DI=0.3, SQ=0.6)],
            flags=[[1, 1, 1, 1, 0, 0, 0, 0, 0, 0]])


def block(**change):
    """The JSON form of GOOD's block, as fit() hands it to the program."""
    b = {"title": "PYTHON FIT", "layout": {"NCAN": 256},
         "scale": {"CN": 0.03125},
         "subspectra": [{"own": {"DI": 0.3, "SQ": 0.6, "NB": [1, 1, 1, 1, 0, 0, 0, 0, 0, 0]}}]}
    b.update(change)
    return b


def core_message(b, counts=GOOD["counts"]):
    """What the program says of a block handed straight to the compiled core,
    past the package's checks of its arguments: its refusal, or the message
    of the block it abandoned."""
    try:
        doc = hyperfit._core.Session().fit(b, "<fit>", [], np.asarray(counts, dtype=np.int64),
                                           False)
    except ValueError as e:
        return str(e)
    return doc["blocks"][0].get("message")


def control_text(layout="256 8 0 1 513", scale="0.03125 1 0 0 0", value="0.3 0.1 100000 0.6",
                 keyword=None, counts=None):
    lines = ["PYTHON FIT"] + ([keyword] if keyword else []) + [
        layout, scale, " ".join(["0"] * 20), " ".join(["0"] * 10),
        value + " 0 0 0 0 0 0 0", "1 1 1 1 0 0 0 0 0 0 0"]
    counts = counts if counts is not None else [1000000] * 256
    for i in range(0, len(counts), 8):
        lines.append(f"{i + 1:4d}" + "".join(f"{c:8d}" for c in counts[i:i + 8]))
    return "\n".join(lines) + "\n"


def cli_message(tmp_path, text):
    """What the command line says of a control file: the message of its
    abandoned block, or its diagnostic."""
    (tmp_path / "bad.ctl").write_text(text)
    status, out, err = run_cli(tmp_path, "--json", "bad.ctl")
    if status != 0:
        return err.strip().removeprefix("hyperfit: ")
    doc = json.loads((tmp_path / "bad.json").read_text())
    return doc["blocks"][0]["message"]


ONE_LINE = "expected a text of one line (no line break or other control character)"
WHOLE_LINE = "expected a text of one line (no line feed or carriage return)"
FINITE = "expected a finite number within single precision (magnitude at most 3.4028235e38)"


@pytest.mark.parametrize("b, counts, message", [
    (block(layout={"NCAN": -5}), GOOD["counts"],
     "NCAN = -5: a spectrum needs at least one channel"),
    (block(title="A\n256 8 0 1 513"), GOOD["counts"],
     f'block.title: {WHOLE_LINE}, found "A\\x0A256 8 0 1 513"'),
    (block(keywords=[{"keyword": "THICK", "items": {"fs": "0.7\r\n256 8 0 1 513"}}]),
     GOOD["counts"], f'block.keywords[0].items.fs: {WHOLE_LINE}, found "0.7\\x0D\\x0A256 8 0 1 513"'),
    (block(keywords=[{"keyword": "THICK\nX", "items": {}}]), GOOD["counts"],
     f'block.keywords[0].keyword: {ONE_LINE}, found "THICK\\x0AX"'),
    (block(scale={"CN": float("nan")}), GOOD["counts"], f'block.scale.CN: {FINITE}, found "nan"'),
    (block(subspectra=[{"own": {"DI": float("inf")}}]), GOOD["counts"],
     f'block.subspectra[0].own.DI: {FINITE}, found "inf"'),
    (block(subspectra=[{"own": {"H1": np.float32("-inf")}}]), GOOD["counts"],
     f'block.subspectra[0].own.H1: {FINITE}, found "-inf"'),
    (block(layout={"NCAN": 2**70}), GOOD["counts"],
     'block.layout.NCAN: expected an integer from -2147483648 to 2147483647, found '
     '"1.1805916207174113e+21"'),
    (block(), np.r_[np.full(255, 1000000), -1],
     "counts: channel 256: expected a count from 0 to 99999999, found -1"),
    (block(), np.r_[np.full(255, 1000000), 10**8],
     "counts: channel 256: expected a count from 0 to 99999999, found 100000000"),
])
def test_the_program_refuses_what_would_start_another_record(b, counts, message):
    assert core_message(b, counts) == message


def test_fit_gives_the_command_lines_messages(tmp_path):
    # A negative channel count: the command line abandons the block with the
    # message fit() gives, and then reads its counts as another block, which
    # a block given as a value cannot do.
    (tmp_path / "bad.ctl").write_text(control_text(layout="-5 8 0 1 513"))
    status, out, err = run_cli(tmp_path, "bad.ctl")
    message = "NCAN = -5: a spectrum needs at least one channel"
    assert message in out.splitlines()[1] and "block 2" in err
    for call in (lambda: hyperfit.fit(**GOOD, ncan=-5),
                 lambda: hyperfit.fit(**{**GOOD, "counts": np.full(5, 10**6)}, ncan=-5)):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == message
    assert core_message(block(layout={"NCAN": -5})) == message
    # An unknown key, as a text or as the JSON item form: the keyword table's
    # message, at the block's keyword line in place of the file's line.
    cli = cli_message(tmp_path, control_text(keyword="THICK xx=1"))
    assert cli.startswith("bad.ctl:2: block 1, keyword line: ")
    for keyword in ("THICK xx=1", {"keyword": "THICK", "items": {"xx": "1"}}):
        with pytest.raises(ValueError) as e:
            hyperfit.fit(**GOOD, keywords=[keyword])
        assert str(e.value) == cli.replace("bad.ctl:2:", "<fit> (description):")
    # A quote left open: the reader of keyword lines.
    with pytest.raises(ValueError) as e:
        hyperfit.fit(**GOOD, keywords=["THICK fs=0.7", "TEXTURE sub=1 c='0.5"])
    assert str(e.value) == 'keywords:2: keyword line: expected a closing quote, found "c=\'0.5"'


def test_keyword_lines_as_text_or_items_are_the_same():
    doublet = hyperfit.read_control(SOURCE / "examples" / "doublet.ctl")[0]
    job = dict(counts=np.array(doublet["counts"]), cn=0.03125,
               subspectra=[dict(DI=0.3, GA=0.16, H1=250000, SQ=0.6)],
               flags=[[1, 1, 1, 1, 0, 0, 0, 0, 0, 0]])
    as_text = hyperfit.fit(**job, keywords=["BASELINE p1=0.01 p2=0 fit=p1,p2"])
    as_items = hyperfit.fit(**job, keywords=[
        {"keyword": "BASELINE", "items": {"p1": "0.01", "p2": "0", "fit": "p1,p2"}}])
    assert plain(as_items) == plain(as_text)
    assert "curve" in as_text["base_line"]


# --- read_control and write_control ------------------------------------------

@pytest.mark.parametrize("name", EXAMPLES)
def test_examples_read_written_and_run_again(name, tmp_path, cli_json):
    blocks = hyperfit.read_control(SOURCE / "examples" / name)
    assert blocks and all(isinstance(b, dict) for b in blocks)
    folder = copy_examples(tmp_path)
    (folder / name).write_bytes(hyperfit.write_control(blocks).encode())
    assert hyperfit.read_control(folder / name) == blocks
    status, _, err = run_cli(folder, "--json", name)
    assert status == 0, err
    assert json.loads((folder / name.replace(".ctl", ".json")).read_text()) == cli_json(name)


def test_write_control_refuses_what_would_not_read_back():
    b = hyperfit.read_control(SOURCE / "examples" / "doublet.ctl")[0]
    assert hyperfit.write_control(b) == hyperfit.write_control([b])
    with pytest.raises(ValueError) as e:
        hyperfit.write_control([b, {**b, "title": "A\nB"}])
    assert str(e.value) == f'blocks[1].title: {WHOLE_LINE}, found "A\\x0AB"'
    with pytest.raises(ValueError) as e:
        hyperfit.write_control([{**b, "scale": {**b["scale"], "CN": float("nan")}}])
    assert str(e.value) == f'blocks[0].scale.CN: {FINITE}, found "nan"'
    with pytest.raises(ValueError, match="expected a list of blocks"):
        hyperfit.write_control("TITLE")
    with pytest.raises(OSError):
        hyperfit.read_control(SOURCE / "examples" / "no such file.ctl")
