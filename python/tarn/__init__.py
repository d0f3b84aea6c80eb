"""Python access to the terminal's card reader (libTarn_DLL) and its PBOC kernel.

The library is found in the folders of TARN_LIBRARY_PATH, else by the system loader."""

from .errors import KERNEL_CODES, KERNEL_NAMES, READER_CODES, READER_NAMES, TarnError, meaning
from .port import POSITIONS, Field55, LogRecord, Port, library_version
from .tlv import TlvError
from .tlv import parse as parse_tlv

__all__ = ["Port", "TarnError", "Field55", "LogRecord", "POSITIONS", "READER_CODES",
           "READER_NAMES", "KERNEL_CODES", "KERNEL_NAMES", "meaning", "library_version", "parse_tlv", "TlvError"]
__version__ = "1.0.0"
