"""Type stubs of the compiled part of zubcal."""

import os
from typing import Any, Callable, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt


__version__: str
_DEFAULT_TIMEOUT: float

ImageSource = Union[str, os.PathLike, bytes, bytearray, memoryview, "np.ndarray[Any, Any]"]

class ImageError(ValueError): ...
class DescriptionError(ValueError): ...
class FileError(OSError): ...
class PluginError(RuntimeError): ...
class PluginCrashed(PluginError): ...
class PluginTimeout(PluginError): ...

class Mnf:
    integrator: str
    serial_number: str
    table_revision: str
    part_number: str
    actuator_id: str
    lens_id: str
    factory_id: str
    manufacture_line: str
    manufacture_date: str

class Wb:
    data_valid: int
    preset_code: int
    r_over_g: float
    b_over_g: float
    gr_over_gb: float

class Af:
    data_valid: int
    macro_pos: int
    inf_pos: int
    preset_value1: float
    preset_value2: float

class Lsc:
    data_valid: int
    preset_code: int
    table_size: int
    tables: npt.NDArray[np.float32]

class Pdaf:
    data_valid: int
    version: int
    map_width: int
    map_height: int
    dcc_factor: int
    dcc_width: int
    dcc_height: int
    left_gain: npt.NDArray[np.uint16]
    right_gain: npt.NDArray[np.uint16]
    dcc: npt.NDArray[np.uint16]

class LogLine:
    priority: int
    tag: str
    function: str
    line: int
    message: str
    text: str

class Image:
    file: str
    file_text: str
    plugin: str
    size: int
    status: dict[str, str]
    ok: bool
    mnf: Optional[Mnf]
    wb: Optional[Wb]
    af: Optional[Af]
    lsc: Optional[Lsc]
    pdaf: Optional[Pdaf]
    log: list[LogLine]
    def to_json(self) -> str: ...
    def to_dict(self) -> dict[str, Any]: ...

class CrcCheck:
    name: str
    first: int
    length: int
    reference: int
    umts: int
    arc: int
    matches: bool

class LimitTest:
    name: str
    value: float
    op: str
    bound: float
    passed: bool

class BlockCheck:
    word: str
    status: str
    reason: str
    crcs: list[CrcCheck]
    tests: list[LimitTest]

class Check:
    file: str
    file_text: str
    plugin: str
    size: int
    expected_size: int
    status: dict[str, str]
    blocks: list[BlockCheck]
    ok: bool
    values: dict[str, Any]
    def to_json(self) -> str: ...
    def to_dict(self) -> dict[str, Any]: ...

class FieldDifference:
    path: str
    a: Any
    b: Any

class MapDifference:
    path: str
    comparable: bool
    differing: int
    max_abs: float
    column: int
    row: int
    refused_a: bool
    refused_b: bool
    differs: bool
    difference: npt.NDArray[np.float64]

class StoredDifference:
    name: str
    word: str
    a: Any
    b: Any
    refused_a: bool
    refused_b: bool

class Diff:
    identical: bool
    status: dict[str, tuple[str, str]]
    fields: list[FieldDifference]
    maps: list[MapDifference]
    stored: list[StoredDifference]
    def to_json(self) -> str: ...
    def to_dict(self) -> dict[str, Any]: ...

class OutlierCounts:
    values_outside: int
    images_outside: int
    values_beyond_3sigma: int
    images_beyond_3sigma: int
    beyond_3sigma_complete: bool

class GoldenSet:
    ratios: tuple[float, float, float]
    images: int
    majority: bool
    files: list[str]

class ParameterStats:
    name: str
    count: int
    min: float
    max: float
    mean: float
    sd: Optional[float]
    cpk: Optional[float]
    cpk_lower: Optional[float]
    cpk_upper: Optional[float]
    outside_limits: int
    outside_files: list[str]
    outside_files_complete: bool
    beyond_3sigma: int
    beyond_3sigma_files: list[str]
    beyond_3sigma_complete: bool

class PluginStats:
    plugin: str
    images: int
    parameters: dict[str, ParameterStats]
    outliers: OutlierCounts
    golden_sets: list[GoldenSet]
    golden_images_unkept: int

class RepeatedSerial:
    plugin: str
    serial: str
    count: int
    files: list[str]
    identical: Optional[bool]

class BlockYield:
    word: str
    images: int
    ok: int
    statuses: dict[str, int]

class LotStats:
    images: int
    errors: int
    all_ok: int
    yield_fraction: float
    plugins: dict[str, tuple[int, int]]
    blocks: list[BlockYield]
    kinds: list[PluginStats]
    repeated_serials: list[RepeatedSerial]
    files_of_no_image_size: int
    outliers: OutlierCounts
    def to_json(self) -> str: ...
    def _csv_text(self) -> str: ...

def decode(image: ImageSource, *, plugin: Optional[str] = ..., offset: Optional[int] = ...,
           length: Optional[int] = ..., debug: bool = ..., timeout: float = ...) -> Image: ...
def verify(image: ImageSource, *, plugin: Optional[str] = ..., offset: Optional[int] = ...,
           length: Optional[int] = ...) -> Check: ...
def diff(a: ImageSource, b: ImageSource, *, plugin: Optional[str] = ...,
         timeout: float = ...) -> Diff: ...
def compose(description: Union[dict[str, Any], str], *, seal: bool = ...) -> bytes: ...
class SealedReference:
    name: str
    was: int
    now: int
    arc: bool
    rewritten: bool

def seal(image: ImageSource, *, plugin: Optional[str] = ...) -> bytes: ...
def seal_check(image: ImageSource, *, plugin: Optional[str] = ...) -> list[SealedReference]: ...
def describe(image: ImageSource, *, plugin: Optional[str] = ..., offset: Optional[int] = ...,
             length: Optional[int] = ...) -> dict[str, Any]: ...
def _use_plugins(folder: str) -> None: ...
def _row_columns(lot: LotStats) -> list[tuple[str, str, Any, Any]]: ...
def _status_names() -> list[str]: ...
def _stop_decoder() -> None: ...
def _forget_decoder() -> None: ...
def _batch(inputs: Sequence[bytes], jobs: Optional[int], plugin: Optional[str],
           offset: Optional[int], length: Optional[int], glob: Sequence[str], timeout: float,
           reload: bool,
           progress: Optional[Callable[[int, int, int], None]]) -> LotStats: ...
