"""hyperfit.fit: one spectrum fitted as a block of a control file, in memory,
and side by side in threads."""

import queue
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import hyperfit
from conftest import SOURCE, hfgen, plain

# The record keys that name where a block came from rather than what it fitted.
ORIGIN = ("block", "title", "title_line", "data_files")


def fitted(block):
    return {k: v for k, v in plain(block).items() if k not in ORIGIN}


@pytest.mark.parametrize("name, counts_file, read, block", [
    # 1024 raw channels, folded (ISYM = 2).
    ("mirror_1024.ctl", "mirror_1024.asc", {},
     dict(cn=0.036, isym=2, subspectra=[dict(DI=-0.05, GA=0.15, H1=60000, CH=320)],
          flags=[[1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0]])),
    # A two-column file of 512 mirror channels, negative step.
    ("lab_two_column.ctl", "lab_two_column.txt", {},
     dict(cn=-0.0842, isym=2, subspectra=[dict(DI=0.35, GA=0.15, H1=100000, SQ=-0.10, CH=510)],
          flags=[[1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0]])),
])
def test_fit_equals_the_block_of_a_control_file(name, counts_file, read, block, cli_json):
    counts, _ = hyperfit.read_counts(SOURCE / "examples" / counts_file, **read)
    result = hyperfit.fit(counts, **block, components=True)
    assert fitted(result) == fitted(cli_json(name)["blocks"][0])
    # Without the line spectra of the subspectra, the rest is the same.
    lean = hyperfit.fit(counts, **block)
    assert lean["spectra"]["components"].shape == (0, 0)
    lean["spectra"]["components"] = result["spectra"]["components"]
    assert plain(lean) == plain(result)


def doublet_counts(tmp_path, start):
    path = tmp_path / f"doublet{start}.txt"
    hfgen("--format", "columns", "--noise-start", start, "-o", path,
          SOURCE / "examples" / "sources" / "doublet.model")
    return hyperfit.read_counts(path)[0]


def test_fits_in_threads_equal_serial_fits(tmp_path):
    jobs = [dict(counts=doublet_counts(tmp_path, k % 4 + 1), cn=0.03125,
                 subspectra=[dict(DI=0.30 + 0.01 * k, GA=0.16, H1=250000, SQ=0.60)],
                 flags=[[1, 1, 1, 1, 0, 0, 0, 0, 0, 0]]) for k in range(8)]
    serial = [hyperfit.fit(**j) for j in jobs]
    with ThreadPoolExecutor(4) as pool:
        threaded = list(pool.map(lambda j: hyperfit.fit(**j), jobs))
    for s, t in zip(serial, threaded):
        assert plain(s) == plain(t)
    # Different inputs gave different fits: the comparison compared something.
    assert len({s["SSQ"] for s in serial}) == 8


def test_fit_result_holds_the_fit(tmp_path):
    counts = doublet_counts(tmp_path, 1)
    r = hyperfit.fit(counts, 0.03125, [dict(DI=0.3, GA=0.16, H1=250000, SQ=0.6)],
                     [[1, 1, 1, 1, 0, 0, 0, 0, 0, 0]], zones=[(120, 140)], max_passes=40)
    assert r["status"] == "fitted" and r["stop"]["reason"] == "converged"
    p = r["subspectra"][0]["parameters"]
    # hfgen's doublet: DI 0.35, GA 0.14, SQ 0.72.
    assert p["DI"]["value"] == pytest.approx(0.35, abs=0.01)
    assert p["SQ"]["value"] == pytest.approx(0.72, abs=0.01)
    assert p["DI"]["sd"] > 0 and r["QUI2"] > 0
    w = r["spectra"]["weight"]
    assert np.all(w[119:140] == 0) and w[118] > 0 and w[140] > 0
    assert r["spectra"]["experimental"].shape == r["spectra"]["calculated"].shape == (256,)


GOOD = dict(counts=[1000000] * 256, cn=0.03125, subspectra=[dict(DI=0.3, SQ=0.6)],
            flags=[[1, 1, 1, 1, 0, 0, 0, 0, 0, 0]])


@pytest.mark.parametrize("change, kind, message", [
    # Refused by the block reader: the program's messages.
    (dict(flags=[[7, 0, 0, 0, 0, 0, 0, 0, 0, 0]]), ValueError, "flag"),
    (dict(flags=[[2, 0, 0, 0, 0, 0, 0, 0, 0, 0]]), ValueError, "flag"),
    (dict(counts=[1000] * 8), ValueError, "NCAN"),
    (dict(counts=[1000000] * 5000), ValueError, "NCAN"),
    (dict(zones=[(2, 256)]), ValueError, "zone"),
    (dict(options={16: -1}), ValueError, "IOPT"),
    (dict(keywords=["NOSUCH key=1"]), ValueError, "NOSUCH"),
    (dict(isym=1, npli=5), ValueError, "NPLI"),
    # Refused before the text is made.
    (dict(counts=[-1] * 256), ValueError, "channel 1: expected a count"),
    (dict(counts=[1e12] * 256), ValueError, "expected a count"),
    (dict(counts=[0.5] * 256), ValueError, "expected an integer"),
    (dict(cn=float("nan")), ValueError, "cn: expected a finite"),
    (dict(cn="fast"), ValueError, "cn: expected a real"),
    (dict(subspectra=[dict(XX=1)]), ValueError, "unknown value"),
    (dict(subspectra=[dict(DI=0.3), dict(DI=0.1)]), ValueError, "one set of flags"),
    (dict(subspectra=[1.0]), ValueError, "expected a dict"),
    (dict(flags=[[1, 1]]), ValueError, "expected 10 flags"),
    (dict(options=[0] * 3), ValueError, "expected 20 values"),
    (dict(options={4: 1}), ValueError, "background"),
    (dict(flags=[[1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 3]]), ValueError, "line-width mode 3"),
    (dict(max_passes=-3), ValueError, "--max-passes"),
    (dict(stop="never"), ValueError, "--stop"),
    (dict(subspectra=[dict(DI=1e300)]), ValueError, ""),
])
def test_bad_input_raises(change, kind, message):
    with pytest.raises(kind, match=message):
        hyperfit.fit(**{**GOOD, **change})


@pytest.mark.parametrize("sub", [
    # Values the reader takes but the model cannot use end in a message or a
    # fit, never a crash.
    dict(GA=0.0), dict(GA=-1.0), dict(H1=0.0), dict(ETA=5.0), dict(CH=1e9), dict(TETA=1e6)])
def test_odd_values_do_not_crash(sub):
    try:
        hyperfit.fit(**{**GOOD, "subspectra": [sub]})
    except (ValueError, RuntimeError):
        pass


MIRROR = dict(cn=0.036, isym=2, subspectra=[dict(DI=-0.05, GA=0.15, H1=60000, CH=320)],
              flags=[[1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0]])


@pytest.mark.parametrize("before", [
    # A larger fit: more channels, subspectra and parameters, with convolution.
    dict(counts=[1000000] * 2048, cn=0.01, options={16: 10},
         subspectra=[dict(DI=0.3, SQ=0.6), dict(DI=-0.1, H1=50000, CH=330)],
         flags=[[1, 1, 1, 1, 0, 0, 0, 0, 0, 0], [1, 1, 1, 0, 1, 0, 0, 0, 0, 0]]),
    # A thick absorber, a texture and a curved base line set by keyword lines.
    {**GOOD, "keywords": ["THICK fs=0.7"], "subspectra": [dict(DI=0.3, H1=5.0, CH=330)]},
    {**GOOD, "keywords": ["TEXTURE sub=1 c=0.5 fit=c"]},
    {**GOOD, "keywords": ["BASELINE p1=0.01 p2=0 fit=p1,p2"]},
    # Blocks abandoned while read, and fits the model cannot follow.
    {**GOOD, "flags": [[7, 0, 0, 0, 0, 0, 0, 0, 0, 0]]},
    {**GOOD, "counts": [1000] * 8},
    {**GOOD, "subspectra": [dict(GA=0.0)]},
    {**GOOD, "max_passes": 1},
])
def test_fit_after_another_equals_the_command_line(before, monkeypatch, cli_json):
    # One session, reused: each fit resets what the one before left.
    monkeypatch.setattr(hyperfit, "_sessions", queue.SimpleQueue())
    try:
        hyperfit.fit(**before)
    except (ValueError, RuntimeError):
        pass
    assert hyperfit._sessions.qsize() == 1
    counts, _ = hyperfit.read_counts(SOURCE / "examples" / "mirror_1024.asc")
    result = hyperfit.fit(counts, **MIRROR, components=True)
    assert hyperfit._sessions.qsize() == 1
    assert fitted(result) == fitted(cli_json("mirror_1024.ctl")["blocks"][0])


# Every argument is checked before the block's records are made: a value that
# reached them could start another record or block (a negative ncan, a line
# break in a title or keyword line, a keyword line that reads as the layout
# record). Messages are those of the program where it has one for the fault.
@pytest.mark.parametrize("change, message", [
    (dict(counts=np.full(256, 10**6), cn=0.078125, subspectra=[dict(CH=510)],
          flags=[[1, 1, 1, 1, 1, 0, 0, 0, 0, 0]], ncan=-5),
     "NCAN = -5: a spectrum needs at least one channel"),
    (dict(counts=[]), "NCAN = 0: a spectrum needs at least one channel"),
    (dict(counts=[1000000] * 5000), "NCAN = 5000 channels; at most 4096 are allowed"),
    (dict(ncan=300), "counts: expected 300 counts (ncan), found 256"),
    (dict(ncan=2.5), "ncan: expected an integer, found 2.5"),
    (dict(counts=np.full((2, 128), 1000)),
     "counts: expected a sequence of counts, found an array of shape (2, 128)"),
    # Counts as given: a float, an unsigned 64-bit integer, past ncan unread.
    (dict(counts=np.r_[1e6, 1e6, np.nan, np.full(253, 1e6)]),
     "counts: channel 3: expected an integer, found nan"),
    (dict(counts=np.full(256, 1e12)),
     "counts: channel 1: expected a count from 0 to 99999999, found 1000000000000.0"),
    (dict(counts=np.full(256, 2**64 - 1, dtype=np.uint64)),
     "counts: channel 1: expected a count from 0 to 99999999, found 18446744073709551615"),
    (dict(counts=np.r_[np.full(255, 1000), -1]),
     "counts: channel 256: expected a count from 0 to 99999999, found -1"),
    (dict(title="A\nB"),
     "title: expected one line of text, found a line break (U+000A) at character 2 of 'A\\nB'"),
    (dict(title="AB\r"),
     "title: expected one line of text, found a line break (U+000D) at character 3 of 'AB\\r'"),
    (dict(title="A\u2028B"),
     "title: expected one line of text, found a line break (U+2028) at character 2 of "
     "'A\\u2028B'"),
    (dict(title="A\tB"),
     "title: expected one line of text, found a control character (U+0009) at character 2 of "
     "'A\\tB'"),
    (dict(title=7), "title: expected a text, found int 7"),
    (dict(keywords=["THICK fs=0.7\n256 8 0 1 513"]),
     "keywords: line 1: expected one line of text, found a line break (U+000A) at character 13 "
     "of 'THICK fs=0.7\\n256 8 0 1 513'"),
    (dict(keywords=["THICK fs=0.7", "256 8 0 1 513"]),
     "keywords: line 2: expected a keyword line, a keyword such as THICK first, found "
     "'256 8 0 1 513'"),
    (dict(keywords=[""]),
     "keywords: line 1: expected a keyword line, a keyword such as THICK first, found ''"),
    (dict(keywords="THICK fs=0.7"),
     "keywords: expected a list of keyword lines, found the text 'THICK fs=0.7' "
     "(write ['THICK fs=0.7'])"),
    (dict(zones=[(1,)]),
     "zones: pair 1: expected a pair (first, last) of working channels, found (1,)"),
    (dict(zones=[(1, 5), (7, 8, 9)]),
     "zones: pair 2: expected a pair (first, last) of working channels, found (7, 8, 9)"),
    (dict(zones=(10, 20)),
     "zones: pair 1: expected a pair (first, last) of working channels, found 10"),
    (dict(zones=[(1, 2.5)]), "zones: pair 1: last: expected an integer, found 2.5"),
    (dict(zones=[(1, 2)] * 6), "zones: expected at most 5 pairs, found 6"),
    (dict(flags=[[1, 1, 1, 1, 0, 0, 0, 0, 0, "0\n"]]),
     "flags of subspectrum 1: expected an integer, found '0\\n'"),
    (dict(flags=["1111000000"]),
     "flags of subspectrum 1: expected 10 flags NB (and IOGV), found '1111000000'"),
    (dict(isym="2\n"), "isym: expected an integer, found '2\\n'"),
    (dict(npli=float("inf")), "npli: expected an integer, found inf"),
    (dict(cn=float("inf")), "cn: expected a finite real number, found inf"),
    (dict(subspectra=[dict(DI=float("nan"))]),
     "subspectrum 1: DI: expected a finite real number, found nan"),
    # A text that reads as a number is written as that number; any other is refused.
    (dict(subspectra=[dict(DI="0.3\n1 2")]),
     "subspectrum 1: DI: expected a real number, found '0.3\\n1 2'"),
    (dict(options={16: "1\n"}), "options: IOPT(16): expected an integer, found '1\\n'"),
    (dict(options="0" * 20),
     "options: expected 20 values IOPT(1..20) or a dict {k: value}, found '" + "0" * 20 + "'"),
])
def test_arguments_are_checked_before_any_record(change, message, monkeypatch):
    def no_records(block):
        raise AssertionError("records made from arguments that were not all sound")

    monkeypatch.setattr(hyperfit, "_records", no_records)
    with pytest.raises(ValueError) as e:
        hyperfit.fit(**{**GOOD, **change})
    assert str(e.value) == message


@pytest.mark.parametrize("call, message", [
    (lambda: hyperfit.spectrum(-5, 0.1, [{}]), "NCAN = -5: a spectrum needs at least one channel"),
    (lambda: hyperfit.spectrum(25.5, 0.1, [{}]), "channels: expected an integer, found 25.5"),
    (lambda: hyperfit.spectrum(256, 0.1, [{}], base=float("nan")),
     "base: expected a finite real number, found nan"),
    (lambda: hyperfit.pattern(dict(DI=0.1), keywords=["THICK\n"]),
     "keywords: line 1: expected one line of text, found a line break (U+000A) at character 6 "
     "of 'THICK\\n'"),
    (lambda: hyperfit.pattern(dict(DI=float("inf"))),
     "subspectrum 1: DI: expected a finite real number, found inf"),
])
def test_model_arguments_are_checked(call, message):
    with pytest.raises(ValueError) as e:
        call()
    assert str(e.value) == message


@pytest.mark.parametrize("ncan", [-5, 0, 5000])
def test_ncan_messages_are_the_readers(ncan):
    # The reader's message for the same layout record, from a control text.
    text = f"MODEL\n{ncan} 8 0 1 513\n0.1 1 0 0 0\n" + "0 " * 9 + "1 " + "0 " * 10 + "\n"
    text += "0 " * 10 + "\n0.0 0.1 100000.0 0.0 0.0 0 0 0 0 0 0\n" + "0 " * 11 + "\n"
    with pytest.raises(ValueError) as reader:
        hyperfit._core.model(text, "<model>", 1e6)
    with pytest.raises(ValueError) as module:
        hyperfit.spectrum(ncan, 0.1, [{}])
    assert str(module.value) == str(reader.value)


def test_seed_and_its_former_name(tmp_path):
    job = dict(counts=doublet_counts(tmp_path, 1), cn=0.03125,
               subspectra=[dict(DI=0.3, GA=0.16, H1=250000, SQ=0.6)],
               flags=[[1, 1, 1, 1, 0, 0, 0, 0, 0, 0]], bootstrap=20)
    seeded = hyperfit.fit(**job, seed=3)
    assert seeded["bootstrap"]["seed"] == 3
    assert plain(hyperfit.fit(**job, random_start=3)) == plain(seeded)
    assert plain(hyperfit.fit(**job, seed=4))["bootstrap"] != plain(seeded)["bootstrap"]
    with pytest.raises(TypeError, match="seed and random_start"):
        hyperfit.fit(**job, seed=3, random_start=3)
    with pytest.raises(ValueError, match="^--seed: expected the seed"):
        hyperfit.fit(**job, seed=-1)
