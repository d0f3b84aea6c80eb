"""A card-reader port: open, use, close (a context manager)."""

import ctypes
from dataclasses import dataclass, field

from . import _library, library_tables, tlv
from .errors import KERNEL_CODES, TarnError

# Card positions the reader reports (Tarn_CheckCardPosition).
POSITIONS = {
    "0": "at the gate",
    "1": "inside the reader",
    "2": "at the IC contacts",
    "3": "in the RF field",
    "5": "no card",
}

# Track selection of the magnetic read: tracks -> PM.
_TRACK_PM = {(1, 2, 3): "0", (1, 2): "1", (2, 3): "2", (1,): "3", (2,): "4", (3,): "5"}
_EMPTY_TRACK = (b"\x60", b"\x65")  # the reader's and the library's mark of an empty track
_LOG_BUFFER = library_tables.TRADE_RECORDS_MAX + 1  # the longest log and a zero byte after it
_LOG_HEADER, _LOG_ENTRY = 5, 107
_LOG_FIELDS = ("amount", "other_amount", "country", "date", "type", "time", "currency",
               "merchant", "atc")


def _pm(value):
    """A PM is given as one character ("1") or its byte value."""
    if isinstance(value, str):
        if len(value) != 1:
            raise ValueError("a PM is one character, not %r" % value)
        return ord(value)
    return int(value)


def _amount(minor_units):
    """An amount in minor units as the kernel's 6 BCD bytes."""
    if not 0 <= minor_units <= 999_999_999_999:
        raise ValueError("an amount is 0 to 999999999999 minor units, not %r" % minor_units)
    return bytes.fromhex("%012d" % minor_units)


def card_number_of(track2):
    """The card number in track 2 equivalent data (BCD, separator D)."""
    digits = bytes(track2).hex().upper()
    return digits.split("D", 1)[0].rstrip("F")


@dataclass
class Field55:
    """What the first GENERATE AC of a PBOC transaction gives."""

    pan_sequence: int
    track2: bytes
    data: bytes
    card_number: str = ""
    tags: dict = field(default_factory=dict)


@dataclass
class LogRecord:
    """One entry of the card's transaction log (text fields as the card holds them)."""

    amount: str
    other_amount: str
    country: str
    date: str
    type: str
    time: str
    currency: str
    merchant: str
    atc: str


def _parse_log_entry(text):
    values, pos = [], 0
    for i in range(len(_LOG_FIELDS)):
        letter = chr(ord("P") + i)
        if text[pos:pos + 1] != letter.encode() or not text[pos + 1:pos + 4].isdigit():
            raise ValueError("transaction log entry malformed at field %s" % letter)
        n = int(text[pos + 1:pos + 4])
        values.append(text[pos + 4:pos + 4 + n])
        pos += 4 + n
    fields = dict(zip(_LOG_FIELDS, values))
    fields = {k: v.decode("ascii", "replace") for k, v in fields.items() if k != "merchant"}
    # Merchant names are GBK text padded with spaces or zeros.
    fields["merchant"] = values[7].rstrip(b" \0").decode("gbk", "replace")
    return LogRecord(**fields)


def parse_trade_log(text):
    """Records of the text Tarn_GetTradeRecord writes ("NN107" and NN entries)."""
    text = bytes(text)
    if not text or text[0] == 0:  # an empty log writes nothing
        return []
    if not text[:2].isdigit() or len(text) < _LOG_HEADER + int(text[:2]) * _LOG_ENTRY:
        raise ValueError("transaction log malformed: %r" % text[:_LOG_HEADER])
    count = int(text[:2])
    return [_parse_log_entry(text[_LOG_HEADER + i * _LOG_ENTRY:_LOG_HEADER + (i + 1) * _LOG_ENTRY])
            for i in range(count)]


def library_version():
    """The library's version text ("TarnDLL_V 20160606")."""
    out = ctypes.create_string_buffer(library_tables.VERSION_SIZE)
    _library.library().Tarn_GetSysVerion(None, out)
    return out.value.decode("ascii")


class Port:
    """A serial port with the card reader behind it.

    with tarn.Port("/dev/ttyUSB0") as port:
        port.enter_card(wait_ms=30000)
        print(port.read_tracks())
        port.eject()
    """

    def __init__(self, name, *, baud=None):
        self.name = name
        self._lib = _library.library()
        encoded = name.encode() if isinstance(name, str) else bytes(name)
        if baud is None:
            self._handle = self._lib.Tarn_CommOpen(encoded)
        else:
            self._handle = self._lib.Tarn_CommOpenWithBaud(encoded, baud)
        if not self._handle:
            raise TarnError("Tarn_CommOpen", -101)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()

    @property
    def closed(self):
        return not self._handle

    def close(self):
        """Closes the port (again: nothing)."""
        if self._handle:
            handle, self._handle = self._handle, None
            self._check("Tarn_CommClose", self._lib.Tarn_CommClose(handle))

    def _call(self, function, *args, table=None):
        if not self._handle:
            raise ValueError("the port %s is closed" % self.name)
        result = getattr(self._lib, function)(self._handle, *args)
        self._check(function, result, table)

    @staticmethod
    def _check(function, result, table=None):
        if result != 0:
            raise TarnError(function, result, *([table] if table else []))

    # ---- card transport ----

    def card_position(self):
        """The card-position character: "0" gate, "1" inside, "2" contacts, "3" RF, "5" none."""
        status = ctypes.c_ubyte()
        self._call("Tarn_CheckCardPosition", ctypes.byref(status))
        return chr(status.value)

    def enter_card(self, *, pm="1", wait_ms=30000):
        """Waits up to wait_ms (0: no limit) for a card and takes it in."""
        self._call("Tarn_EnterCard", _pm(pm), wait_ms)

    def move_card(self, pm):
        """Moves the card ("4" ejects it to the gate)."""
        self._call("Tarn_MoveCard", _pm(pm))

    def eject(self):
        """Moves the card to the gate."""
        self.move_card("4")

    # ---- magnetic stripe ----

    def read_tracks(self, tracks=(1, 2)):
        """Decoded read of the given tracks: {track: text, or None when empty or unreadable}."""
        tracks = tuple(sorted(tracks))
        if tracks not in _TRACK_PM:
            raise ValueError("tracks must be one of %s" % sorted(_TRACK_PM))
        count = ctypes.c_int()
        out = (ctypes.c_ubyte * library_tables.STRIPE_MAX)()
        self._call("Tarn_ReadMagcardDecode", _pm(_TRACK_PM[tracks]), ctypes.byref(count), out)
        parts = bytes(out)[:count.value].split(b"\0")
        result = {}
        for track, part in zip(tracks, parts):
            result[track] = None if part in _EMPTY_TRACK else part.decode("ascii", "replace")
        return result

    # ---- PBOC through the kernel ----

    def card_number(self, *, contactless=False):
        """The PBOC card's number (from its track 2 equivalent data)."""
        length = ctypes.c_int()
        track2 = (ctypes.c_ubyte * library_tables.TRACK2_MAX)()
        function = "Tarn_CPUTypeAReadICCardNum" if contactless else "Tarn_ReadICCardNum"
        self._call(function, ctypes.byref(length), track2, table=KERNEL_CODES)
        return card_number_of(bytes(track2)[:length.value])

    def field55(self, *, amount, transaction_type=0, contactless=False):
        """First GENERATE AC for amount (minor units): field 55 as bytes and as tags."""
        pan_sequence = ctypes.c_ubyte()
        track2 = (ctypes.c_ubyte * library_tables.TRACK2_MAX)()
        track2_length = ctypes.c_int()
        data = (ctypes.c_ubyte * library_tables.FIELD55_MAX)()
        length = ctypes.c_int()
        function = "Tarn_CPUTypeAPBOCGet55FieldData" if contactless else "Tarn_PBOCGet55FieldData"
        self._call(function, transaction_type, _amount(amount), ctypes.byref(pan_sequence),
                   track2, ctypes.byref(track2_length), data, ctypes.byref(length),
                   table=KERNEL_CODES)
        track2 = bytes(track2)[:track2_length.value]
        data = bytes(data)[:length.value]
        return Field55(pan_sequence=pan_sequence.value, track2=track2, data=data,
                       card_number=card_number_of(track2), tags=tlv.parse(data))

    def transaction_log(self):
        """The card's transaction log, newest first as the card keeps it."""
        out = ctypes.create_string_buffer(_LOG_BUFFER)
        self._call("Tarn_GetTradeRecord", out, table=KERNEL_CODES)
        return parse_trade_log(out.raw)

    def balance(self):
        """The electronic cash balance in minor units."""
        out = (ctypes.c_ubyte * library_tables.BALANCE_SIZE)()
        self._call("Tarn_ElectronicBalance", out, table=KERNEL_CODES)
        return int(bytes(out).hex())
