"""Result codes of the card-reader library and the PBOC kernel, and the exception raised for them."""

# Codes every card-reader function may return (see Tarn_DLL.h).
READER_CODES = {
    0: "success",
    -1: "no reply, bad reply or bad argument",
    -3: "card entry not completed",
    -4: "reply header unreadable",
    -11: "the reader refused the request (NAK)",
    -101: "no port",
    -103: "read failed",
    -105: "close failed",
    -106: "write failed",
    -110: "the reader did not acknowledge",
    -111: "no reply within the short wait",
    -112: "argument refused, nothing sent",
    -200: "the card refused the command",
}

# Codes of the PBOC operations (see Ferro.h); a failed reader command arrives folded to 8 bits.
KERNEL_CODES = {
    0: "success",
    2: "the card refused a command (status other than 90 00)",
    3: "the kernel has no callback for the reader",
    -1: "data missing (a card object such as track 2 data, no first GENERATE AC or no issuer "
        "authentication data)",
    -2: "the card's answer is malformed",
    -3: "bad argument",
    -4: "the terminal's AID list (FERRO_AID_LIST) is refused; the kernel's log says why",
    255: "no reply or bad reply from the reader",
    155: "no port",
    146: "the reader did not acknowledge",
}


def meaning(code, table=READER_CODES):
    """The text of a result code."""
    if code in table:
        return table[code]
    if 256 <= code <= 511:
        return "ISO 15693 tag error %d" % (code - 256)
    if 0 < code < 256:
        return "the reader's error byte %d" % code
    return "error %d" % code


class TarnError(Exception):
    """A library function returned a result code other than 0.

    code: the result code; meaning: its text; function: the library function that returned it."""

    def __init__(self, function, code, table=READER_CODES):
        self.function = function
        self.code = code
        self.meaning = meaning(code, table)
        super().__init__("%s: %d (%s)" % (function, code, self.meaning))
