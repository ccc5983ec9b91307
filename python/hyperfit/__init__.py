"""Fits of Mossbauer absorption spectra, from Python.

The same program as the command line, called in the process:

- ``run(path)`` runs a control file as the command line does and returns the
  results of the run (the structure of its JSON document);
- ``read_counts(path)`` reads the counts of a data file;
- ``spectrum(...)`` and ``pattern(...)`` evaluate the model of one block;
- ``fit(counts, cn, subspectra, flags)`` fits one spectrum as a block of a
  control file would, without writing any file;
- ``read_control(path)`` and ``write_control(blocks)`` read a control file as
  blocks (dicts of the JSON form of a block) and write blocks as control-file
  text.

A block goes to the program as that JSON form, the counts as an array: the
package writes no control-file text, and the program reads the block with
the same checks and messages as a control file.

Every call that fits or evaluates releases the GIL, so threads fit side by
side. Faults raise ValueError (values, control text, data files) or OSError
(files that cannot be read or written) with the program's messages.
"""

import math
import os
import queue
import re

import numpy as np

from . import _core
from ._core import __version__

__all__ = ["run", "read_counts", "spectrum", "pattern", "fit", "read_control", "write_control",
           "__version__"]

# The values of record R6, in order, with their defaults; MONOC is an integer.
_HYPERFINE = ("DI", "GA", "H1", "SQ", "CH", "ETA", "TETA", "GAMA", "BETA", "ALFA")
_DEFAULTS = {"DI": 0.0, "GA": 0.1, "H1": 100000.0, "SQ": 0.0, "CH": 0.0}
_STARTS = tuple((k, _DEFAULTS.get(k, 0.0)) for k in _HYPERFINE)
_KNOWN = frozenset(_HYPERFINE + ("MONOC",))
_INT = frozenset((int,))  # values taken as they are: exactly int, not bool
_MAX_COUNT = _core.MAX_COUNT  # the widest count of a count line (8 columns)
_MAX_RAW_CHANNELS = _core.MAX_RAW_CHANNELS  # NCAN, the raw channels of a block
_MAX_ZONES = 5


# Sessions of fit(): each keeps the records of its last fit, which the next
# block resets, so that a fit does not make them anew. A call takes one from
# the pool (or makes one) and gives it back: threads fit side by side, each on
# its own.
_sessions = queue.SimpleQueue()


def _take_session():
    try:
        return _sessions.get_nowait()
    except queue.Empty:
        return _core.Session()


def _fit_args(max_passes=None, tolerance=None, stop=None, bootstrap=None, seed=None,
              starts=None, correlations=False, random_start=None):
    """The command-line options of the fit, from keyword arguments
    (random_start: the former name of seed, still taken)."""
    if random_start is not None:
        if seed is not None:
            raise TypeError("seed and random_start (its former name) both given: give seed alone")
        seed = random_start
    args = []
    for name, value in (("--max-passes", max_passes), ("--tolerance", tolerance),
                        ("--stop", stop), ("--bootstrap", bootstrap), ("--seed", seed),
                        ("--starts", starts)):
        if value is not None:
            args += [name, str(value)]
    if correlations:
        args.append("--correlations")
    return args


def run(path, plot=False, json=False, **fit_options):
    """Runs the control file at path as the command line does (result files
    beside it, pictures with plot=True, NAME.json with json=True) and returns
    the results of the run: the JSON document as dicts and lists, with the
    spectra of each block as numpy arrays. Fit options as keywords:
    max_passes, tolerance, stop ("relative" or "sigma"), bootstrap, seed,
    starts, correlations."""
    args = _fit_args(**fit_options)
    return _core.run(os.fspath(path), bool(plot), bool(json), args)


def read_counts(path, format=None, skip=0, column=0, first=1, section=-1):
    """The counts of a data file as the FILE line reads them: a numpy array of
    every count from position `first` on, and a dict of what was found
    (format, layout, column, section, counts_in_file, last_line)."""
    return _core.read_counts(os.fspath(path), format or "", int(skip), int(column), int(first),
                             -1 if section is None else int(section))


def read_control(path):
    """The blocks of the control file at path, each a dict of the JSON form of
    a block (title, keywords, layout, scale, IOPT, IZ, subspectra, and the
    counts, data file or background): read as a run reads them, without
    fitting anything or writing any file."""
    return _core.read_control(os.fspath(path))


def write_control(blocks):
    """The control-file text of a list of blocks (or of one block), each a dict
    of the JSON form that read_control gives: the text reads back to the same
    blocks. A block that would not read back as it is (a text with a line
    break, a value that is not finite, records its NS or IOPT do not read) is
    refused with a ValueError naming the block and the field."""
    if isinstance(blocks, dict):
        blocks = [blocks]
    return _core.write_control(_sequence(blocks, "blocks", "a list of blocks (dicts)"))


# The arguments of a block, checked where Python can say more than the
# program: the argument by its name, a Python value as given (a text where a
# list is expected, a numpy array of the wrong shape, a count of a uint64
# array). _records() then makes the block's JSON form, which the program reads
# with every check of a control file's block (and of the JSON form) again.

# Characters that end a line of the reader or have no place on one: the
# control characters (line feed, carriage return, tab, ...) and the Unicode
# line and paragraph separators.
_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f\u2028\u2029]")
_BREAKS = frozenset("\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029")
# A keyword line starts with a letter (after blanks), as the reader tells it
# from the layout record.
_KEYWORD = re.compile("[ ]*[A-Za-z]")


def _real(value, what):
    try:
        v = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{what}: expected a real number, found {value!r}") from None
    if not math.isfinite(v):
        raise ValueError(f"{what}: expected a finite real number, found {value!r}")
    return v


def _integer(value, what):
    try:
        v = int(value)
    except (TypeError, ValueError, OverflowError):
        raise ValueError(f"{what}: expected an integer, found {value!r}") from None
    if v != value:
        raise ValueError(f"{what}: expected an integer, found {value!r}")
    return v


def _sequence(value, what, expected):
    """value as a list; a text or a single value is refused, not taken apart."""
    if isinstance(value, (str, bytes, dict)):
        raise ValueError(f"{what}: expected {expected}, found {value!r}")
    try:
        return list(value)
    except TypeError:
        raise ValueError(f"{what}: expected {expected}, found {value!r}") from None


def _line(value, what):
    """A text the block holds as one line."""
    if not isinstance(value, str):
        raise ValueError(f"{what}: expected a text, found {type(value).__name__} {value!r}")
    bad = _CONTROL.search(value)
    if bad is not None:
        c = bad.group()
        kind = "a line break" if c in _BREAKS else "a control character"
        raise ValueError(f"{what}: expected one line of text, found {kind} (U+{ord(c):04X}) "
                         f"at character {bad.start() + 1} of {value!r}")
    return value


def _keywords(keywords):
    """The keyword lines as their JSON form: a text read by the program's
    reader of keyword lines, a dict {"keyword": ..., "items": ...} as it is."""
    if isinstance(keywords, str):
        raise ValueError(f"keywords: expected a list of keyword lines, found the text "
                         f"{keywords!r} (write [{keywords!r}])")
    lines = _sequence(keywords, "keywords", "a list of keyword lines")
    out = []
    for i, k in enumerate(lines, 1):
        if isinstance(k, dict):
            out.append(k)
            continue
        _line(k, f"keywords: line {i}")
        if _KEYWORD.match(k) is None:
            raise ValueError(f"keywords: line {i}: expected a keyword line, a keyword such as "
                             f"THICK first, found {k!r}")
        out.append(_core.read_keyword_line(k, "keywords", i))
    return out


def _ncan(value, most, what="ncan"):
    """The raw channels of the block, with the messages of its layout record."""
    n = _integer(value, what)
    if n < 1:
        raise ValueError(f"NCAN = {n}: a spectrum needs at least one channel")
    if n > most:
        raise ValueError(f"NCAN = {n} channels; at most {most} are allowed")
    return n


def _hyperfine(sub, l):
    """Record R6 of subspectrum l from its dict (keys in any case): ten finite
    reals and MONOC."""
    if not isinstance(sub, dict):
        raise ValueError(f"subspectrum {l}: expected a dict of DI, GA, H1, SQ, CH, ..., "
                         f"found {type(sub).__name__}")
    given = sub if _KNOWN.issuperset(sub) else {str(k).upper(): v for k, v in sub.items()}
    unknown = given.keys() - _KNOWN
    if unknown:
        raise ValueError(f"subspectrum {l}: unknown value(s) {', '.join(sorted(unknown))}; "
                         f"expected {', '.join(_HYPERFINE)} or MONOC")
    values = []
    for k, start in _STARTS:
        v = given.get(k, start)
        # A finite float is taken as it is; anything else is checked.
        if not (type(v) is float and v - v == 0.0):
            v = _real(v, f"subspectrum {l}: {k}")
        values.append(v)
    return values, _integer(given.get("MONOC", 0), f"subspectrum {l}: MONOC")


def _flags(flags, l):
    """Record R7 of subspectrum l: the ten flags NB and the line-width mode IOGV."""
    nb = _sequence(flags, f"flags of subspectrum {l}", "10 flags NB (and IOGV)")
    if len(nb) not in (10, 11):
        raise ValueError(f"flags of subspectrum {l}: expected 10 flags NB (and IOGV), "
                         f"found {len(nb)} values")
    if not _INT.issuperset(map(type, nb)):
        nb = [_integer(v, f"flags of subspectrum {l}") for v in nb]
    if len(nb) == 11 and nb[10] == 3:
        raise ValueError(f"flags of subspectrum {l}: line-width mode 3 is not available "
                         f"from fit(); expected IOGV 0, 1 or 2 (a control file run by "
                         f"run() takes it)")
    return nb + [0] * (11 - len(nb))


def _options(options):
    """The 20 options IOPT(1..20) from a sequence of 20 integers or a dict
    {k: value} of those that are not 0."""
    iopt = [0] * 20
    if isinstance(options, dict):
        for k, v in options.items():
            if type(k) is bool or not isinstance(k, int) or not 1 <= k <= 20:
                raise ValueError(f"options: expected option numbers 1 to 20, found {k!r}")
            iopt[k - 1] = v
    else:
        iopt = _sequence(options, "options", "20 values IOPT(1..20) or a dict {k: value}")
        if len(iopt) != 20:
            raise ValueError(f"options: expected 20 values IOPT(1..20), found {len(iopt)}")
    if _INT.issuperset(map(type, iopt)):
        return iopt
    return [_integer(v, f"options: IOPT({k})") for k, v in enumerate(iopt, 1)]


def _zones(zones):
    """Up to five (first, last) pairs of working channels."""
    pairs = _sequence(zones, "zones", f"up to {_MAX_ZONES} (first, last) pairs of working channels")
    if len(pairs) > _MAX_ZONES:
        raise ValueError(f"zones: expected at most {_MAX_ZONES} pairs, found {len(pairs)}")
    checked = []
    for k, pair in enumerate(pairs, 1):
        try:
            if isinstance(pair, (str, bytes, dict)):
                raise TypeError
            first, last = pair
        except (TypeError, ValueError):
            raise ValueError(f"zones: pair {k}: expected a pair (first, last) of working "
                             f"channels, found {pair!r}") from None
        checked.append((_integer(first, f"zones: pair {k}: first"),
                        _integer(last, f"zones: pair {k}: last")))
    return checked


def _count_fault(a, i, expected):
    return ValueError(f"counts: channel {i + 1}: expected {expected}, found {a[i].item()!r}")


def _counts(counts, ncan):
    """The first ncan counts (default: all of them) as integers from 0 to
    99999999, and ncan. Each value is told as given when refused."""
    a = np.asarray(counts)
    if a.ndim != 1:
        raise ValueError(f"counts: expected a sequence of counts, found an array of shape "
                         f"{a.shape}")
    n = _ncan(len(a) if ncan is None else ncan, _MAX_RAW_CHANNELS)
    if len(a) < n:
        raise ValueError(f"counts: expected {n} counts (ncan), found {len(a)}")
    a = a[:n]
    kind = a.dtype.kind
    if kind == "f":
        with np.errstate(invalid="ignore"):
            whole = np.isfinite(a) & (a == np.floor(a))
        if not whole.all():
            raise _count_fault(a, int(np.argmin(whole)), "an integer")
    elif kind not in "iub":
        # One by one, for the message of the first that is no integer.
        a = np.array([_integer(c, f"counts: channel {i}") for i, c in enumerate(a.tolist(), 1)],
                     dtype=object)
    if kind != "b":
        bad = (a < 0) | (a > _MAX_COUNT)
        if bad.any():
            raise _count_fault(a, int(np.argmax(bad)), f"a count from 0 to {_MAX_COUNT}")
    return np.ascontiguousarray(a, dtype=np.int64), n


class _Block:
    """The checked arguments of one block."""

    __slots__ = ("title", "keywords", "ncan", "isym", "npli", "cn", "hbruit", "iopt", "zones",
                 "subspectra", "flags")

    def __init__(self, title, keywords, ncan, isym, npli, cn, subspectra, flags, iopt, zones,
                 hbruit=0.0):
        self.title = _line(title, "title")
        self.keywords = _keywords(keywords)
        self.ncan = ncan
        self.isym = _integer(isym, "isym")
        self.npli = _integer(npli, "npli")
        self.cn = _real(cn, "cn")
        self.hbruit = _real(hbruit, "hbruit")
        self.iopt = iopt
        self.zones = _zones(zones)
        subspectra = _sequence(subspectra, "subspectra", "a list of dicts of DI, GA, H1, ...")
        self.subspectra = [_hyperfine(sub, l) for l, sub in enumerate(subspectra, 1)]
        if flags is None:
            self.flags = [[0] * 11 for _ in subspectra]
        else:
            flags = _sequence(flags, "flags", "one set of flags per subspectrum")
            if len(flags) != len(subspectra):
                raise ValueError(f"flags: expected one set of flags per subspectrum "
                                 f"({len(subspectra)}), found {len(flags)}")
            self.flags = [_flags(nb, l) for l, nb in enumerate(flags, 1)]


def _records(b):
    """The JSON form of a checked block, without its counts."""
    subspectra = []
    for (values, monoc), nb in zip(b.subspectra, b.flags):
        own = dict(zip(_HYPERFINE, values))
        own.update(MONOC=monoc, NB=nb[:10], IOGV=nb[10])
        subspectra.append({"own": own})
    iz = [v for pair in b.zones for v in pair]
    return {"title": b.title, "keywords": b.keywords,
            "layout": {"NCAN": b.ncan, "NCC": 8, "ISYM": b.isym, "IFORM": 1, "NPLI": b.npli},
            "scale": {"CN": b.cn, "NS": len(subspectra), "NS1": 0, "NS2": 0, "HBRUIT": b.hbruit},
            "IOPT": b.iopt, "IZ": iz + [0] * (2 * _MAX_ZONES - len(iz)),
            "subspectra": subspectra}


def _model(channels, cn, subspectra, base, options, keywords):
    iopt = _options(options)
    iopt[9] = 1  # no counts: the model alone
    block = _Block("MODEL", keywords, _ncan(channels, _MAX_RAW_CHANNELS, "channels"), 0, 513, cn, subspectra,
                   None, iopt, ())
    base = _real(base, "base")
    return block, _core.model(_records(block), "<model>", base)


def spectrum(channels, cn, subspectra, base=1.0e6, options=(0,) * 20, keywords=()):
    """The calculated spectrum of a block of `channels` working channels of
    velocity step cn (mm/s per channel) at the base line `base`, for a list of
    subspectra given as dicts of DI, GA, H1, SQ, CH, ETA, TETA, GAMA, BETA,
    ALFA and MONOC (missing ones take the block defaults). `options` holds
    IOPT(1..20) (a sequence of 20 or a dict {k: value}; IOPT(16) = M is the
    convolution); `keywords` are keyword lines of the block. Returns a numpy
    array of the channels 1..channels."""
    return _model(channels, cn, subspectra, base, options, keywords)[1]["calculated"]


def pattern(subspectrum, options=(0,) * 20, keywords=()):
    """The line pattern of one subspectrum: a dict of its eight line
    positions (mm/s: DI plus the offset of each line) and relative
    intensities (summing to 8)."""
    block, m = _model(256, 0.078125, [subspectrum], 1.0e6, options, keywords)
    p = m["patterns"][0]
    di = block.subspectra[0][0][0]
    return {"positions": p["offsets"] + di, "offsets": p["offsets"],
            "intensities": p["intensities"]}


def fit(counts, cn, subspectra, flags, ncan=None, isym=0, npli=513, zones=(),
        options=(0,) * 20, keywords=(), title="PYTHON FIT", components=False, **fit_options):
    """Fits one spectrum as a block of a control file with these records.

    counts: the raw channels (integers from 0 to 99999999), as count lines or
    a data file give them; ncan (default len(counts)), isym and npli fold or
    sum them as in the block; zones: up to five (first, last) pairs of
    excluded working channels; options: IOPT(1..20); keywords: keyword lines.
    subspectra: dicts of start values; flags: for each subspectrum the ten fit
    flags NB (and optionally IOGV). Fit options as for run().

    Returns the record of the block as the JSON document holds it: values,
    deviations, QUI2, passes, stop reason, the working and calculated spectra
    as numpy arrays; the line spectrum of each subspectrum ("components")
    only with components=True (else an array of shape (0, 0)). No file is
    written and no report is made."""
    # Every argument is checked before the block's records are made.
    args = _fit_args(**fit_options)
    iopt = _options(options)
    if iopt[3] != 0:
        raise ValueError("options: IOPT(4), a background spectrum, is not available from "
                         "fit(); expected 0 (a control file run by run() takes one)")
    if iopt[9] != 0:
        raise ValueError("options: IOPT(10) must be 0 for a fit of counts")
    counts, ncan = _counts(counts, ncan)
    block = _Block(title, keywords, ncan, isym, npli, cn, subspectra, flags, iopt, zones)
    session = _take_session()
    try:
        doc = session.fit(_records(block), "<fit>", args, counts, bool(components))
    finally:
        _sessions.put(session)
    block = doc["blocks"][0] if doc["blocks"] else None
    if block is None:
        raise ValueError("the block was not read")
    if block["status"] != "fitted":
        raise ValueError(block["message"])
    return block
