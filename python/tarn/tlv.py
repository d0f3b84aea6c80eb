"""BER-TLV as in EMV field 55: tags of one to three bytes, definite lengths."""


class TlvError(ValueError):
    """The bytes are not well-formed BER-TLV."""


def _tag(data, pos):
    start = pos
    pos += 1
    if data[start] & 0x1F == 0x1F:
        while True:
            if pos >= len(data):
                raise TlvError("tag cut short at offset %d" % start)
            pos += 1
            if not data[pos - 1] & 0x80:
                break
    return data[start:pos].hex().upper(), pos


def _length(data, pos):
    if pos >= len(data):
        raise TlvError("length missing at offset %d" % pos)
    first = data[pos]
    pos += 1
    if first < 0x80:
        return first, pos
    count = first & 0x7F
    if count == 0 or count > 3 or pos + count > len(data):
        raise TlvError("bad length at offset %d" % (pos - 1))
    return int.from_bytes(data[pos:pos + count], "big"), pos + count


def parse(data):
    """Tag (upper-case hex, "9F26") -> value (bytes), in the order met; a constructed object
    gives its whole value and its children. Raises TlvError for malformed input."""
    data = bytes(data)
    tags = {}
    pos = 0
    while pos < len(data):
        if data[pos] in (0x00, 0xFF):  # padding between objects
            pos += 1
            continue
        constructed = bool(data[pos] & 0x20)
        tag, pos = _tag(data, pos)
        length, pos = _length(data, pos)
        if pos + length > len(data):
            raise TlvError("value of %s runs past the end" % tag)
        value = data[pos:pos + length]
        pos += length
        tags[tag] = value
        if constructed:
            tags.update(parse(value))
    return tags
