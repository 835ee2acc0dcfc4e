"""Calibration images in Python, through the real plug-ins.

    import zubcal
    img = zubcal.decode("dw_good.bin")       # a path, bytes, bytearray or a buffer
    img.plugin, img.size, img.status
    img.lsc.tables                             # numpy array (4, 13, 17)
    zubcal.verify(path); zubcal.diff(a, b)
    image = zubcal.seal(zubcal.compose(description))
    lot = zubcal.batch("lot/", jobs=2)
    lot.rows                                   # pandas.DataFrame, typed (list of dicts without pandas)
    lot.stats                                  # yield, per block, parameters with mean/sd/Cpk

Every decode runs the plug-in on a fresh instance in another process, as
the zubcal tool does: a plug-in that crashes or hangs raises PluginCrashed
or PluginTimeout, and the interpreter goes on. A path that cannot be read
raises Python's own FileNotFoundError, PermissionError or
IsADirectoryError; an image of no plug-in's size ImageError (a
ValueError; bytes that name a file are told to be given as a path); an
argument the tool would refuse TypeError or ValueError naming it, an
array whose items are not bytes (uint8) TypeError naming its dtype.
That process (one per interpreter) is started by the first decode,
replaced after a crash or a hang, and stopped at exit; a forked
interpreter starts its own.
"""

import atexit
import datetime
import os
import re
import sys

try:
    from . import _zubcal
except ImportError as error:
    raise ImportError(
        "zubcal's compiled module is not in {}: build it (cmake --build --preset default, "
        "or the target zubcal_python) or install the package".format(
            os.path.dirname(os.path.abspath(__file__)))) from error
from ._zubcal import (
    Af,
    BlockCheck,
    BlockYield,
    Check,
    CrcCheck,
    DescriptionError,
    Diff,
    FieldDifference,
    FileError,
    GoldenSet,
    Image,
    ImageError,
    LimitTest,
    LogLine,
    LotStats,
    Lsc,
    MapDifference,
    Mnf,
    OutlierCounts,
    ParameterStats,
    Pdaf,
    PluginCrashed,
    PluginError,
    PluginStats,
    PluginTimeout,
    RepeatedSerial,
    SealedReference,
    StoredDifference,
    Wb,
)

__version__ = _zubcal.__version__

__all__ = [
    "Af", "BlockCheck", "BlockYield", "Check", "CrcCheck", "DescriptionError", "Diff",
    "FieldDifference", "FileError", "GoldenSet", "Image", "ImageError", "LimitTest", "LogLine",
    "Lot", "LotStats", "Lsc", "MapDifference", "Mnf", "OutlierCounts", "ParameterStats", "Pdaf",
    "PluginCrashed", "PluginError", "PluginStats", "PluginTimeout", "RepeatedSerial",
    "SealedReference", "StoredDifference", "Wb", "batch", "compose", "decode", "describe", "diff",
    "seal", "seal_check", "verify",
    "__version__",
]

# The plug-ins travel inside the package, beside the module.
_zubcal._use_plugins(os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugins"))

# The decode process is the interpreter's own: stopped (its folder removed)
# at exit, and never shared with a forked child, which starts its own.
atexit.register(_zubcal._stop_decoder)
os.register_at_fork(after_in_child=_zubcal._forget_decoder)


def _equal_by_state(self, other):
    """Whether two results are one value: their pickled states are equal
    (a result equals its copy)."""
    if type(other) is not type(self):
        return NotImplemented
    return self.__getstate__() == other.__getstate__()


# The whole results compare as their pickles do; their parts compare by
# their members in the compiled module.
for _result in (Image, Check, Diff, LotStats, Mnf, Wb, Af, Lsc, Pdaf, LogLine):
    _result.__eq__ = _equal_by_state
    _result.__hash__ = None
del _result


# How the plug-in writes the manufacture date: "20", then the stored year
# within the century, month and day, each a decimal number without leading
# zeros ("205/1/9" is 2005-01-09, "2024/5/17" 2024-05-17). A stored year of
# 100 or more ("20255/1/1") is no year within the century, and a month 13
# no month: such a text names no date.
_DATE_TEXT = re.compile(r"20(0|[1-9][0-9]?)/([0-9]+)/([0-9]+)")


def _date(text):
    parts = _DATE_TEXT.fullmatch(text) if isinstance(text, str) else None
    if parts is None:
        return None
    year, month, day = (int(part) for part in parts.groups())
    try:
        return datetime.date(2000 + year, month, day)
    except ValueError:
        return None


def _frame(columns):
    """The typed columns of a lot as a pandas.DataFrame."""
    import pandas

    statuses = pandas.CategoricalDtype(_zubcal._status_names())
    data = {}
    for name, kind, values, missing in columns:
        if kind == "text":
            data[name] = pandas.array(values, dtype="string")
        elif kind == "date":
            # The stored text stays; beside it the date it names, NaT for
            # text that names none (a month 13).
            data[name] = pandas.array(values, dtype="string")
            data[name + "AsDate"] = pandas.to_datetime([_date(v) for v in values])
        elif kind == "count":
            data[name] = pandas.arrays.IntegerArray(values, missing)
        elif kind == "status":
            data[name] = pandas.Categorical.from_codes(values, dtype=statuses)
        else:  # "number", "bool": numpy arrays as they are
            data[name] = values
    return pandas.DataFrame(data)


def _records(columns):
    """The typed columns of a lot as a list of dicts, for a user without pandas."""
    names = _zubcal._status_names()
    lists = []
    for name, kind, values, missing in columns:
        if kind == "count":
            values = [None if m else int(v) for v, m in zip(values.tolist(), missing.tolist())]
        elif kind == "number":
            values = [None if v != v else v for v in values.tolist()]
        elif kind == "status":
            values = [names[c] if c >= 0 else None for c in values.tolist()]
        elif kind == "bool":
            values = values.tolist()
        lists.append((name, values))
        if kind == "date":
            lists.append((name + "AsDate", [_date(v) for v in values]))
    count = len(lists[0][1]) if lists else 0
    return [{name: values[i] for name, values in lists} for i in range(count)]


# The functions are the package's own Python functions over the compiled
# ones, so that they pickle by name as any function does
# (pool.map(zubcal.decode, files)); each keeps its compiled twin's text.


def _documented(function):
    text = getattr(_zubcal, function.__name__).__doc__ or ""
    # pybind11 puts the compiled signature first; the Python one is shown.
    function.__doc__ = text.split("\n\n", 1)[-1]
    return function


@_documented
def decode(image, *, plugin=None, offset=None, length=None, debug=False,
           timeout=_zubcal._DEFAULT_TIMEOUT):
    return _zubcal.decode(image, plugin=plugin, offset=offset, length=length, debug=debug,
                          timeout=timeout)


@_documented
def verify(image, *, plugin=None, offset=None, length=None):
    return _zubcal.verify(image, plugin=plugin, offset=offset, length=length)


@_documented
def diff(a, b, *, plugin=None, timeout=_zubcal._DEFAULT_TIMEOUT):
    return _zubcal.diff(a, b, plugin=plugin, timeout=timeout)


@_documented
def compose(description, *, seal=True):
    return _zubcal.compose(description, seal=seal)


@_documented
def seal_check(image, *, plugin=None):
    return _zubcal.seal_check(image, plugin=plugin)


@_documented
def describe(image, *, plugin=None, offset=None, length=None):
    return _zubcal.describe(image, plugin=plugin, offset=offset, length=length)


@_documented
def seal(image, *, plugin=None):
    return _zubcal.seal(image, plugin=plugin)


class Lot:
    """The result of batch(): one row per input and the lot statistics."""

    def __init__(self, run):
        self._run = run
        self._rows = None

    @property
    def stats(self):
        """The lot statistics (LotStats): yield, per block, per plug-in the
        parameters with mean, sd and Cpk, repeated serials, outliers."""
        return self._run

    @property
    def csv(self):
        """The rows as `zubcal batch --csv` writes them."""
        return self._run._csv_text()

    @property
    def rows(self):
        """One row per input, as a pandas.DataFrame (a list of dicts when
        pandas is missing), made from the typed rows: the values of `zubcal
        batch --csv`, each column with its type. Every access gives a new
        copy, which the caller may change.

        file: the name as os.listdir gives it (undecodable bytes as
            surrogate escapes), which open() and decode() take back;
            fileText: the name as the tool prints it.
        plugin, error and the record texts (serialNumber, ...): strings,
            missing where there is none; a serial of digits keeps its zeros.
        manufactureDateAsDate: the date manufactureDate names (datetime64),
            read as the plug-in writes it: "20" and then the year within
            the century ("205/1/9" is 2005-01-09); NaT where the stored
            text names none (a month 13, or a stored year of 100 or more,
            "20255/1/1", which is no year within the century).
        imageSize, infPos, macroPos and the stored codes: integers
            (nullable Int64), missing where there is none.
        ok: every block decoded OK; image: the row is an image counted in
            the yield (False for a file of no image's size), so that
            rows[rows.image].ok.mean() is stats.yield_fraction.
        mnfStatus .. pdafStatus: categoricals of the five status names,
            missing where the decoder did not run.
        pdafMap, dccMap, pdafGainSize, pdafDccSize: each two integer
            columns, <name>Width and <name>Height.
        The other values are float64, NaN where there is none; a
            single-precision value (the ratios, the map means) widened
            exactly, 0.512499988079071 where the CSV prints 0.5125 (the
            shortest text of the float32: numpy.float32 gives it back).
        The values read on the host from the image's bytes (wbUnitRGCode ..,
        wbUnitRG .., wbRGLow .., afInfCode, afMacroCode, pdafGainSize,
        pdafDccSize) are there whatever the block's status, also for a
        block the plug-in refused (wbStatus CRC_FAILURE), as in the tool's
        rows; the lot statistics count a value only where its block's CRC
        held (status OK or LIMIT_FAILURE).
        """
        if self._rows is None:
            columns = _zubcal._row_columns(self._run)
            try:
                self._rows = _frame(columns)
            except ImportError:
                self._rows = _records(columns)
        if isinstance(self._rows, list):
            # Its values are immutable: a copy of each dict is a copy.
            return [dict(row) for row in self._rows]
        return self._rows.copy()

    def __len__(self):
        """The images of the lot, as stats.images counts them (not the
        files of no image size); len(lot.rows) counts every input."""
        return self._run.images

    def __repr__(self):
        return "Lot(images={}, all_ok={}, errors={})".format(self._run.images, self._run.all_ok,
                                                             self._run.errors)

    def __eq__(self, other):
        if not isinstance(other, Lot):
            return NotImplemented
        return self._run == other._run

    __hash__ = None

    def __getstate__(self):
        # The frame is made again from the rows, which the statistics hold.
        return {"_run": self._run}

    def __setstate__(self, state):
        self._run = state["_run"]
        self._rows = None


def _paths(name, given):
    """A path or a list of paths as a list; bytes are an image's contents
    (as decode() takes them), never a path."""
    if isinstance(given, (str, os.PathLike)):
        return [given]
    if not isinstance(given, (bytes, bytearray, memoryview)):
        try:
            listed = list(given)
        except TypeError:
            listed = None
        if listed is not None and all(isinstance(p, (str, os.PathLike)) for p in listed):
            return listed
    raise TypeError("{} must be a path (str or os.PathLike) or a list of paths, not {}".format(
        name, type(given).__name__))


def _texts(name, given):
    """A text or a list of texts as a list."""
    if isinstance(given, str):
        return [given]
    if isinstance(given, (list, tuple)) and all(isinstance(t, str) for t in given):
        return list(given)
    raise TypeError("{} must be a str or a list of str, not {}".format(name, type(given).__name__))


def _progress_bar(total):
    """A tqdm bar on a terminal or in a notebook; None elsewhere or without tqdm."""
    try:
        from tqdm.auto import tqdm
    except ImportError:
        return None
    in_notebook = "ipykernel" in sys.modules
    if not in_notebook and not (sys.stderr is not None and sys.stderr.isatty()):
        return None
    return tqdm(total=total, unit="image")


def batch(inputs, *, jobs=None, plugin=None, offset=None, length=None, glob=None,
          timeout=_zubcal._DEFAULT_TIMEOUT, reload=False, progress=None):
    """Decode many images in worker processes, each by a fresh instance of its
    plug-in, as `zubcal batch` does.

    inputs: a folder, a file (str or os.PathLike), or a list of them
        (folders are walked).
    jobs: worker processes, 1 to 256 (default: one per core).
    plugin: 'dw', 'otp' or a plug-in file; by default chosen by each size.
    offset, length: where the image lies in each whole-chip dump.
    glob: a pattern or a list of them; only matching files found in folders.
    timeout: seconds one image may take before its worker is stopped.
    reload: unload and load the plug-in for every image.
    progress: True or False for a bar (default: a tqdm bar on a terminal or
        in a notebook), or a callable progress(done, total, not_ok).

    The GIL is released while the workers run; Ctrl-C raises
    KeyboardInterrupt with every worker ended. Returns a Lot.

    As in `zubcal batch`, a lot run keeps going: a named file that cannot
    be read (missing, unreadable) is a row whose error says why ('cannot
    read: No such file or directory'). A call that can give no lot raises:
    none of the named inputs can be read (FileNotFoundError,
    PermissionError ... for the first), a named folder cannot be listed
    (PermissionError ...), no input has an image's size (ImageError), an
    argument the tool would refuse (TypeError or ValueError naming it).
    """
    paths = [os.fsencode(p) for p in _paths("inputs", inputs)]
    if glob is not None:
        glob = _texts("glob", glob)
    if not (progress is None or isinstance(progress, bool) or callable(progress)):
        raise TypeError("progress must be True, False, None or a callable, not "
                        + type(progress).__name__)
    state = {}
    callback = progress if callable(progress) else None
    if callback is None and progress is not False:

        def callback(done, total, not_ok):
            if "bar" not in state:
                if progress is True:
                    from tqdm.auto import tqdm
                    state["bar"] = tqdm(total=total, unit="image")
                else:
                    state["bar"] = _progress_bar(total)
            bar = state["bar"]
            if bar is not None:
                bar.n = done
                bar.set_postfix_str("{} not OK".format(not_ok), refresh=False)
                bar.refresh()

    try:
        run = _zubcal._batch(paths, jobs, plugin, offset, length, glob or [], timeout, reload,
                             callback)
    finally:
        if state.get("bar") is not None:
            state["bar"].close()
    return Lot(run)
