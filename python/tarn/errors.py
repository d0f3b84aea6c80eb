"""Result codes of the card-reader library and the PBOC kernel, and the exception raised for them.

The names and texts come from the library's own table (library_tables.py, generated from it)."""

from .library_tables import (KERNEL_CODES, KERNEL_NAMES, READER_BYTE_TEXT, READER_CODES,
                             READER_NAMES, TAG_CODE_TEXT, UNKNOWN_TEXT)

__all__ = ["KERNEL_CODES", "KERNEL_NAMES", "READER_CODES", "READER_NAMES", "TarnError", "meaning"]


def meaning(code, table=READER_CODES):
    """The text of a result code, read in `table` (READER_CODES or KERNEL_CODES)."""
    if code in table:
        return table[code]
    if table is KERNEL_CODES:
        return meaning(code) if 0 < code < 256 else UNKNOWN_TEXT
    if 0 < code < 256:
        return READER_BYTE_TEXT
    if 256 <= code <= 511:
        return TAG_CODE_TEXT
    return UNKNOWN_TEXT


class TarnError(Exception):
    """A library function returned a result code other than 0.

    code: the result code; meaning: its text; function: the library function that returned it."""

    def __init__(self, function, code, table=READER_CODES):
        self.function = function
        self.code = code
        self.meaning = meaning(code, table)
        super().__init__("%s: %d (%s)" % (function, code, self.meaning))
