"""Fits of Mossbauer absorption spectra, from Python.

The same program as the command line, called in the process:

- ``run(path)`` runs a control file as the command line does and returns the
  results of the run (the structure of its JSON document);
- ``read_counts(path)`` reads the counts of a data file;
- ``spectrum(...)`` and ``pattern(...)`` evaluate the model of one block;
- ``fit(counts, cn, subspectra, flags)`` fits one spectrum as a block of a
  control file would, without writing any file.

Every call that fits or evaluates releases the GIL, so threads fit side by
side. Faults raise ValueError (values, control text, data files) or OSError
(files that cannot be read or written) with the program's messages.
"""

import math
import os
import queue

import numpy as np

from . import _core
from ._core import __version__

__all__ = ["run", "read_counts", "spectrum", "pattern", "fit", "__version__"]

# The values of record R6, in order, with their defaults; MONOC is an integer.
_HYPERFINE = ("DI", "GA", "H1", "SQ", "CH", "ETA", "TETA", "GAMA", "BETA", "ALFA")
_DEFAULTS = {"DI": 0.0, "GA": 0.1, "H1": 100000.0, "SQ": 0.0, "CH": 0.0}
_STARTS = tuple((k, _DEFAULTS.get(k, 0.0)) for k in _HYPERFINE)
_KNOWN = frozenset(_HYPERFINE + ("MONOC",))
_INT = frozenset((int,))  # values written as they are: exactly int, not bool
_MAX_COUNT = 99999999  # the widest count of a count line (8 columns)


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


def _fit_args(max_passes=None, tolerance=None, stop=None, bootstrap=None, random_start=None,
              starts=None, correlations=False):
    """The command-line options of the fit, from keyword arguments."""
    args = []
    for name, value in (("--max-passes", max_passes), ("--tolerance", tolerance),
                        ("--stop", stop), ("--bootstrap", bootstrap), ("--random-start", random_start),
                        ("--starts", starts)):
        if value is not None:
            args += [name, str(value)]
    if correlations:
        args.append("--correlations")
    return args


_FIT_KEYS = ("max_passes", "tolerance", "stop", "bootstrap", "random_start", "starts", "correlations")


def _split(options, keys):
    mine = {k: options.pop(k) for k in list(options) if k in keys}
    return mine


def _unknown(options, what):
    if options:
        raise TypeError(f"{what}: unknown keyword argument(s) {', '.join(sorted(options))}")


def run(path, plot=False, json=False, **fit_options):
    """Runs the control file at path as the command line does (result files
    beside it, pictures with plot=True, NAME.json with json=True) and returns
    the results of the run: the JSON document as dicts and lists, with the
    spectra of each block as numpy arrays. Fit options as keywords:
    max_passes, tolerance, stop ("relative" or "sigma"), bootstrap, random_start,
    starts, correlations."""
    args = _fit_args(**fit_options)
    return _core.run(os.fspath(path), bool(plot), bool(json), args)


def read_counts(path, format=None, skip=0, column=0, first=1, section=-1):
    """The counts of a data file as the FILE line reads them: a numpy array of
    every count from position `first` on, and a dict of what was found
    (format, layout, column, section, counts_in_file, last_line)."""
    return _core.read_counts(os.fspath(path), format or "", int(skip), int(column), int(first),
                             -1 if section is None else int(section))


def _real(value, what):
    try:
        v = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{what}: expected a real number, found {value!r}") from None
    if not math.isfinite(v):
        raise ValueError(f"{what}: expected a finite real number, found {value!r}")
    return repr(v)


def _integer(value, what):
    try:
        v = int(value)
    except (TypeError, ValueError, OverflowError):
        raise ValueError(f"{what}: expected an integer, found {value!r}") from None
    if v != value:
        raise ValueError(f"{what}: expected an integer, found {value!r}")
    return str(v)


def _hyperfine(sub, l):
    """Record R6 of subspectrum l from its dict (keys in any case)."""
    if not isinstance(sub, dict):
        raise ValueError(f"subspectrum {l}: expected a dict of DI, GA, H1, SQ, CH, ..., "
                         f"found {type(sub).__name__}")
    given = sub if _KNOWN.issuperset(sub) else {str(k).upper(): v for k, v in sub.items()}
    unknown = given.keys() - _KNOWN
    if unknown:
        raise ValueError(f"subspectrum {l}: unknown value(s) {', '.join(sorted(unknown))}; "
                         f"expected {', '.join(_HYPERFINE)} or MONOC")
    items = []
    for k, start in _STARTS:
        v = given.get(k, start)
        # A finite float is written as it is; anything else is checked.
        if type(v) is float and v - v == 0.0:
            items.append(repr(v))
        else:
            items.append(_real(v, f"subspectrum {l}: {k}"))
    items.append(_integer(given.get("MONOC", 0), f"subspectrum {l}: MONOC"))
    return " ".join(items)


def _options(options):
    """The 20 options IOPT(1..20) from a sequence of 20 integers or a dict
    {k: value} of those that are not 0."""
    iopt = [0] * 20
    if isinstance(options, dict):
        for k, v in options.items():
            if not isinstance(k, int) or not 1 <= k <= 20:
                raise ValueError(f"options: expected option numbers 1 to 20, found {k!r}")
            iopt[k - 1] = v
    else:
        iopt = list(options)
        if len(iopt) != 20:
            raise ValueError(f"options: expected 20 values IOPT(1..20), found {len(iopt)}")
    if _INT.issuperset(map(type, iopt)):
        return iopt
    return [int(_integer(v, f"options: IOPT({k})")) for k, v in enumerate(iopt, 1)]


def _zones(zones):
    """Record R5 from up to five (first, last) pairs of working channels."""
    flat = []
    for pair in zones:
        first, last = pair
        flat += [_integer(first, "zones"), _integer(last, "zones")]
    if len(flat) > 10:
        raise ValueError(f"zones: expected at most 5 pairs, found {len(flat) // 2}")
    return " ".join(flat + ["0"] * (10 - len(flat)))


def _block(title, keywords, ncan, isym, npli, cn, subspectra, flags, iopt, zones, hbruit=0.0):
    """The records of one block up to its counts, as a control file holds them."""
    lines = [str(title)[:64].replace("\n", " ")]
    lines += [str(k) for k in keywords]
    lines.append(f"{_integer(ncan, 'ncan')} 8 {_integer(isym, 'isym')} 1 {_integer(npli, 'npli')}")
    lines.append(f"{_real(cn, 'cn')} {len(subspectra)} 0 0 {_real(hbruit, 'hbruit')}")
    lines.append(" ".join(map(str, iopt)))
    lines.append(_zones(zones))
    for l, sub in enumerate(subspectra, 1):
        lines.append(_hyperfine(sub, l))
        nb = list(flags[l - 1]) if flags is not None else [0] * 10
        if len(nb) not in (10, 11):
            raise ValueError(f"flags of subspectrum {l}: expected 10 flags NB (and IOGV), "
                             f"found {len(nb)} values")
        if len(nb) == 11 and int(nb[10]) == 3:
            raise ValueError(f"flags of subspectrum {l}: line-width mode 3 is not available "
                             f"from fit(); expected IOGV 0, 1 or 2 (a control file run by "
                             f"run() takes it)")
        nb += [0] * (11 - len(nb))
        if not _INT.issuperset(map(type, nb)):
            nb = [_integer(v, f"flags of subspectrum {l}") for v in nb]
        lines.append(" ".join(map(str, nb)))
    return "\n".join(lines) + "\n"


def _counts(counts):
    """The counts as an array of integers; each is checked from 0 to 99999999
    when the block's text is made."""
    a = np.asarray(counts)
    if a.dtype.kind not in "iub":
        # One by one, for the message of the first that is no integer.
        values = [int(_integer(c, f"counts: channel {i}")) for i, c in enumerate(counts, 1)]
        for i, c in enumerate(values, 1):
            if not 0 <= c <= _MAX_COUNT:
                raise ValueError(f"counts: channel {i}: expected a count from 0 to "
                                 f"{_MAX_COUNT}, found {c}")
        a = np.array(values, dtype=np.int64)
    return a.astype(np.int64, copy=False)


def _model(channels, cn, subspectra, base, options, keywords):
    iopt = _options(options)
    iopt[9] = 1  # no counts: the model alone
    text = _block("MODEL", keywords, channels, 0, 513, cn, list(subspectra), None, iopt, ())
    return _core.model(text, "<model>", float(base))


def spectrum(channels, cn, subspectra, base=1.0e6, options=(0,) * 20, keywords=()):
    """The calculated spectrum of a block of `channels` working channels of
    velocity step cn (mm/s per channel) at the base line `base`, for a list of
    subspectra given as dicts of DI, GA, H1, SQ, CH, ETA, TETA, GAMA, BETA,
    ALFA and MONOC (missing ones take the block defaults). `options` holds
    IOPT(1..20) (a sequence of 20 or a dict {k: value}; IOPT(16) = M is the
    convolution); `keywords` are keyword lines of the block. Returns a numpy
    array of the channels 1..channels."""
    return _model(channels, cn, subspectra, base, options, keywords)["calculated"]


def pattern(subspectrum, options=(0,) * 20, keywords=()):
    """The line pattern of one subspectrum: a dict of its eight line
    positions (mm/s: DI plus the offset of each line) and relative
    intensities (summing to 8)."""
    m = _model(256, 0.078125, [subspectrum], 1.0e6, options, keywords)
    p = m["patterns"][0]
    di = float({str(k).upper(): v for k, v in subspectrum.items()}.get("DI", 0.0))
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
    args = _fit_args(**fit_options)
    subspectra = list(subspectra)
    flags = list(flags)
    if len(flags) != len(subspectra):
        raise ValueError(f"flags: expected one set of flags per subspectrum "
                         f"({len(subspectra)}), found {len(flags)}")
    counts = _counts(counts)
    if ncan is None:
        ncan = len(counts)
    iopt = _options(options)
    if iopt[3] != 0:
        raise ValueError("options: IOPT(4), a background spectrum, is not available from "
                         "fit(); expected 0 (a control file run by run() takes one)")
    if iopt[9] != 0:
        raise ValueError("options: IOPT(10) must be 0 for a fit of counts")
    if len(counts) < int(ncan):
        raise ValueError(f"counts: expected {ncan} counts (ncan), found {len(counts)}")
    text = _block(title, keywords, ncan, isym, npli, cn, subspectra, flags, iopt, zones)
    session = _take_session()
    try:
        doc = session.run_text(text, "<fit>", args, counts[:int(ncan)], bool(components))
    finally:
        _sessions.put(session)
    block = doc["blocks"][0] if doc["blocks"] else None
    if block is None:
        raise ValueError("the block was not read")
    if block["status"] != "fitted":
        raise ValueError(block["message"])
    return block
