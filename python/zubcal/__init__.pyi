"""Type stubs of zubcal."""

import os
from typing import Any, Callable, Optional, Sequence, Union

from ._zubcal import (
    Af as Af, BlockCheck as BlockCheck, BlockYield as BlockYield, Check as Check,
    CrcCheck as CrcCheck, DescriptionError as DescriptionError, Diff as Diff,
    FieldDifference as FieldDifference, FileError as FileError, GoldenSet as GoldenSet,
    Image as Image,
    ImageError as ImageError, LimitTest as LimitTest, LogLine as LogLine, LotStats as LotStats,
    Lsc as Lsc, MapDifference as MapDifference, Mnf as Mnf, OutlierCounts as OutlierCounts,
    ParameterStats as ParameterStats, Pdaf as Pdaf, PluginCrashed as PluginCrashed, PluginError as PluginError,
    PluginStats as PluginStats, PluginTimeout as PluginTimeout, RepeatedSerial as RepeatedSerial,
    SealedReference as SealedReference, StoredDifference as StoredDifference, Wb as Wb, compose as compose, decode as decode,
    describe as describe, diff as diff, seal as seal, seal_check as seal_check,
    verify as verify,
)

__version__: str

Path = Union[str, os.PathLike]

class Lot:
    stats: LotStats
    csv: str
    # A new pandas.DataFrame at every access (a list of dicts of str, int,
    # float, bool or None without pandas); see help(zubcal.Lot.rows).
    rows: Any
    def __len__(self) -> int: ...

def batch(inputs: Union[Path, Sequence[Path]], *, jobs: Optional[int] = ...,
          plugin: Optional[str] = ..., offset: Optional[int] = ..., length: Optional[int] = ...,
          glob: Union[str, Sequence[str], None] = ..., timeout: float = ..., reload: bool = ...,
          progress: Union[bool, Callable[[int, int, int], None], None] = ...) -> Lot: ...
