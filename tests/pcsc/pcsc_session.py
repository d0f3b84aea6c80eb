"""A PC/SC application on the reader's driver, through pyscard (Debian's python3-pyscard).

    pcsc_session.py enter SLOT TARGET      vendor control: take the card in to TARGET ("2", "3")
    pcsc_session.py eject                  vendor control: eject the card to the gate
    pcsc_session.py stripe                 vendor control: read the magnetic stripe, print it
    pcsc_session.py pboc SLOT              PBOC session: SELECT, GPO, READ RECORD, GENERATE AC;
                                           a T=0 card's 6C xx is answered by sending the command
                                           again with Le xx, as the application's transport must
    pcsc_session.py get-response SLOT      SELECT on a T=0 card that answers 61 xx
    pcsc_session.py wait-present SLOT      waits until pcscd sees a card in the slot
    pcsc_session.py wait-gone SLOT         waits until pcscd sees no card in the slot
    pcsc_session.py wait-empty SLOT        waits until pcscd knows the slot to be empty
    pcsc_session.py wait-removal SLOT      waits for a card, prints "present", waits until it is gone
    pcsc_session.py removal-latency N CARD the same, N times (CARD taken in from the gate each time);
                                           prints the median and the longest time from the eject
                                           request to pcscd seeing the card gone, in ms
    pcsc_session.py access                 a client holding slot 00 exclusively keeps the card
                                           (another's move through slot 07 is refused); moves
                                           that leave the card where it was keep a shared
                                           session; a card entry lets SAM exchanges run
    pcsc_session.py line-faults KIND...    sessions on the contact card (slot 00) and a SAM (slot 04)
                                           outlive each fault put on the reader's line (KIND or
                                           KIND:ms, through the reader's console on descriptor 7):
                                           each slot's next exchange may fail, none reports the
                                           card removed or reset, the one after succeeds; after a
                                           NAK none fails
    pcsc_session.py removal-under-load     two applications exchange with the SAM in slot 04
                                           every 5 ms while a third ejects the card at the contacts;
                                           prints how long pcscd took to see it gone, fails past
                                           2 s; slot 00 then answers "no card"

SLOT is the number pcscd gives the slot ("00" contact, "07" contactless). Exit status 0 when
every step gave what it should, 1 otherwise (the reason on stderr).
"""
import os
import sys
import threading
import time

from smartcard import scard

GET_CHALLENGE = [0x00, 0x84, 0x00, 0x00, 0x08]
TARN_IFD_CTL_ENTER = scard.SCARD_CTL_CODE(3601)
TARN_IFD_CTL_MOVE = scard.SCARD_CTL_CODE(3602)
TARN_IFD_CTL_READ_STRIPE = scard.SCARD_CTL_CODE(3603)
PBOC_AID = [0xA0, 0x00, 0x00, 0x03, 0x33, 0x01, 0x01, 0x01]
SELECT_PBOC = [0x00, 0xA4, 0x04, 0x00, len(PBOC_AID)] + PBOC_AID + [0x00]


def fail(text):
    sys.stderr.write(text + "\n")
    sys.exit(1)


def checked(result, step):
    code = result[0] if isinstance(result, list) else result
    if code != scard.SCARD_S_SUCCESS:
        fail("%s: %s" % (step, scard.SCardGetErrorMessage(code)))
    return result[1:] if isinstance(result, list) else None


def reader_name(context, slot):
    readers = checked(scard.SCardListReaders(context, []), "SCardListReaders")[0]
    for name in readers:
        if name.endswith(" 00 " + slot):
            return name
    fail("no reader for slot %s among %s" % (slot, readers))


def connect(context, slot, share=scard.SCARD_SHARE_SHARED,
            protocols=scard.SCARD_PROTOCOL_T0 | scard.SCARD_PROTOCOL_T1):
    name = reader_name(context, slot)
    return checked(scard.SCardConnect(context, name, share, protocols), "SCardConnect " + name)


def control(context, code, data):
    card, _ = connect(context, "00", scard.SCARD_SHARE_DIRECT, 0)
    answer = checked(scard.SCardControl(card, code, data), "SCardControl")[0]
    scard.SCardDisconnect(card, scard.SCARD_LEAVE_CARD)
    return answer


def transmit(card, protocol, apdu, step):
    response = checked(scard.SCardTransmit(card, protocol, apdu), step)[0]
    return response[:-2], response[-2:]


def tlv_value(data, tag):
    """The value of a (one- or two-byte) tag anywhere in BER-TLV data."""
    i = 0
    while i < len(data):
        t = [data[i]]
        i += 1
        if t[0] & 0x1F == 0x1F:
            t.append(data[i])
            i += 1
        length = data[i]
        i += 1
        if length == 0x81:
            length = data[i]
            i += 1
        value = data[i:i + length]
        if t == tag:
            return value
        if t[0] & 0x20:
            inner = tlv_value(value, tag)
            if inner is not None:
                return inner
        i += length
    return None


def transmit_with_length_correction(card, protocol, apdu, step):
    """One command; after "6C xx" (wrong length, xx is right) the same command with Le xx."""
    data, sw = transmit(card, protocol, apdu, step)
    if sw[0] == 0x6C and len(apdu) >= 5:
        print("%s: length corrected to %d" % (step, sw[1]))
        data, sw = transmit(card, protocol, apdu[:-1] + [sw[1]], step)
    return data, sw


def pboc(context, slot):
    card, protocol = connect(context, slot)
    sent = lambda apdu, step: transmit_with_length_correction(card, protocol, apdu, step)
    fci, sw = sent([0x00, 0xA4, 0x04, 0x00, len(PBOC_AID)] + PBOC_AID + [0x00], "SELECT")
    if sw != [0x90, 0x00]:
        fail("SELECT answered %02X %02X" % tuple(sw))
    pdol = [0x00] * 9  # 9F7A 01, 9F02 06, 5F2A 02
    gpo, sw = sent([0x80, 0xA8, 0x00, 0x00, 11, 0x83, 9] + pdol + [0x00], "GET PROCESSING OPTIONS")
    if sw != [0x90, 0x00] or gpo[0] != 0x80:
        fail("GET PROCESSING OPTIONS answered %s" % (gpo + sw))
    afl = gpo[4:]
    cdol1 = None
    for k in range(0, len(afl), 4):
        sfi, first, last = afl[k] >> 3, afl[k + 1], afl[k + 2]
        for record in range(first, last + 1):
            data, sw = sent([0x00, 0xB2, record, sfi << 3 | 4, 0x00], "READ RECORD")
            if sw != [0x90, 0x00]:
                fail("READ RECORD %d of SFI %d answered %02X %02X" % (record, sfi, *sw))
            cdol1 = cdol1 or tlv_value(data, [0x8C])
    if cdol1 is None:
        fail("no CDOL1 in the records")
    length = cdol_length(cdol1)
    ac, sw = sent([0x80, 0xAE, 0x80, 0x00, length] + [0x00] * length + [0x00], "GENERATE AC")
    if sw != [0x90, 0x00]:
        fail("GENERATE AC answered %02X %02X" % tuple(sw))
    print("cryptogram " + bytes(cryptogram(ac)).hex())


def cryptogram(answer):
    """The application cryptogram of a GENERATE AC answer, format 1 (80) or 2 (77, 9F26)."""
    if answer[:1] == [0x80] and len(answer) >= 13:
        return answer[5:13]  # CID, ATC (2), AC (8)
    value = tlv_value(answer, [0x9F, 0x26]) if answer[:1] == [0x77] else None
    if not value:
        fail("GENERATE AC gave no cryptogram: %s" % answer)
    return value


def cdol_length(dol):
    total, i = 0, 0
    while i < len(dol):
        i += 2 if dol[i] & 0x1F == 0x1F else 1
        total += dol[i]
        i += 1
    return total


def get_response(context, slot):
    card, protocol = connect(context, slot)
    data, sw = transmit(card, protocol, [0x00, 0xA4, 0x04, 0x00, len(PBOC_AID)] + PBOC_AID,
                        "SELECT")
    if sw[0] != 0x61 or data:
        fail("a T=0 card's SELECT should come back as 61 xx, got %s" % (data + sw))
    data, sw = transmit(card, protocol, [0x00, 0xC0, 0x00, 0x00, sw[1]], "GET RESPONSE")
    if sw != [0x90, 0x00] or len(data) == 0 or data[0] != 0x6F:
        fail("GET RESPONSE answered %s" % (data + sw))
    print("61 %02X, then %d bytes of FCI" % (len(data), len(data)))


def wait_for(context, name, present, empty=False):
    """Waits up to 10 s for the slot's card to be there (or gone, and with `empty` the slot known
    to be empty, not unavailable); the slot's state."""
    state = scard.SCARD_STATE_UNAWARE
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        result, states = scard.SCardGetStatusChange(context, 1000, [(name, state)])
        if result not in (scard.SCARD_S_SUCCESS, scard.SCARD_E_TIMEOUT):
            fail("SCardGetStatusChange: " + scard.SCardGetErrorMessage(result))
        state = states[0][1] & ~scard.SCARD_STATE_CHANGED
        if bool(state & scard.SCARD_STATE_PRESENT) == present and (
                not empty or state & scard.SCARD_STATE_EMPTY):
            return state
    fail("%s: the card %s" % (name, "never came" if present else "was not seen leaving"))


def wait_removal(context, slot):
    name = reader_name(context, slot)
    wait_for(context, name, True)
    print("present", flush=True)
    wait_for(context, name, False)
    print("removed")


def reader_says(command):
    """A command to the virtual reader's console (descriptor 7 of the test script)."""
    os.write(7, (command + "\n").encode())
    time.sleep(0.2)


def line_faults(context, kinds):
    sessions = [("00", SELECT_PBOC), ("04", GET_CHALLENGE)]
    sessions = [(slot, apdu) + tuple(connect(context, slot)) for slot, apdu in sessions]
    for kind in kinds:
        name, _, ms = kind.partition(":")
        reader_says("fault %s 1 %s" % (name, ms))
        failed = 0
        for slot, apdu, card, protocol in sessions:
            for attempt in (1, 2):
                result, response = scard.SCardTransmit(card, protocol, apdu)
                if result in (scard.SCARD_W_REMOVED_CARD, scard.SCARD_W_RESET_CARD):
                    fail("%s: slot %s: %s" % (kind, slot, scard.SCardGetErrorMessage(result)))
                if result == scard.SCARD_S_SUCCESS and response[-2:] == [0x90, 0x00]:
                    break
                if attempt == 2:
                    fail("%s: slot %s failed twice: %s" % (
                        kind, slot, scard.SCardGetErrorMessage(result)))
                failed += 1
        if name == "nak" and failed:
            fail("a NAK failed an exchange instead of sending it again")
        print("%s: %d exchange(s) failed, sessions kept" % (kind, failed))


def sam_traffic(stop):
    """Exchanges with the SAM in slot 04 every 5 ms, on a context of its own, until `stop`."""
    context = checked(scard.SCardEstablishContext(scard.SCARD_SCOPE_USER), "context")[0]
    card, protocol = connect(context, "04")
    while not stop.is_set():
        transmit(card, protocol, GET_CHALLENGE, "GET CHALLENGE")
        time.sleep(0.005)


def removal_under_load(context):
    name = reader_name(context, "00")
    wait_for(context, name, True)
    stop = threading.Event()
    traffic = [threading.Thread(target=sam_traffic, args=(stop,)) for _ in range(2)]
    for thread in traffic:
        thread.start()
    time.sleep(1)
    control(context, TARN_IFD_CTL_MOVE, [ord("4")])
    start = time.monotonic()
    wait_for(context, name, False)
    seen = time.monotonic() - start
    result = scard.SCardConnect(context, name, scard.SCARD_SHARE_SHARED,
                                scard.SCARD_PROTOCOL_T0 | scard.SCARD_PROTOCOL_T1)[0]
    stop.set()
    for thread in traffic:
        thread.join()
    if result != scard.SCARD_E_NO_SMARTCARD:
        fail("SCardConnect after the eject: " + scard.SCardGetErrorMessage(result))
    print("removal seen in %.2f s" % seen)
    if seen > 2:
        fail("the removal took %.2f s to show" % seen)


def removal_latency(context, rounds, card_file):
    name = reader_name(context, "00")
    stop = threading.Event()
    traffic = [threading.Thread(target=sam_traffic, args=(stop,)) for _ in range(2)]
    for thread in traffic:
        thread.start()
    seen = []
    for _ in range(rounds):
        reader_says("insert " + card_file)
        control(context, TARN_IFD_CTL_ENTER, [ord("2"), 0x00, 0x00, 0x13, 0x88])
        wait_for(context, name, True)
        time.sleep(0.5)
        start = time.monotonic()
        control(context, TARN_IFD_CTL_MOVE, [ord("4")])
        wait_for(context, name, False)
        seen.append(time.monotonic() - start)
        reader_says("remove")
    stop.set()
    for thread in traffic:
        thread.join()
    seen.sort()
    print("%.0f %.0f" % (1000 * seen[len(seen) // 2], 1000 * seen[-1]))


def refused(result, step):
    if result == scard.SCARD_S_SUCCESS:
        fail(step + " was allowed")


def access(context):
    holder, protocol = connect(context, "00", scard.SCARD_SHARE_EXCLUSIVE)
    other = checked(scard.SCardEstablishContext(scard.SCARD_SCOPE_USER), "context")[0]
    direct, _ = connect(other, "07", scard.SCARD_SHARE_DIRECT, 0)
    refused(scard.SCardControl(direct, TARN_IFD_CTL_MOVE, [ord("4")])[0], "a move through slot 07")
    refused(scard.SCardControl(direct, TARN_IFD_CTL_READ_STRIPE, [])[0], "a stripe read from 07")
    refused(scard.SCardConnect(other, reader_name(other, "00"), scard.SCARD_SHARE_DIRECT, 0)[0],
            "a direct connection to the exclusive slot 00")
    transmit(holder, protocol, SELECT_PBOC, "SELECT by the holder")
    scard.SCardDisconnect(holder, scard.SCARD_LEAVE_CARD)
    shared, protocol = connect(context, "00")
    transmit(shared, protocol, SELECT_PBOC, "SELECT")
    if control(other, TARN_IFD_CTL_MOVE, [ord("2")]) != [ord("2")]:
        fail("the card left the contacts")
    transmit(shared, protocol, SELECT_PBOC, "SELECT after a move to where the card was")
    if control(other, TARN_IFD_CTL_ENTER, [ord("2"), 0x00, 0x00, 0x03, 0xE8]) != [ord("2")]:
        fail("an entry with the card inside did not answer its position")
    transmit(shared, protocol, SELECT_PBOC, "SELECT after an entry with the card inside")
    control(other, TARN_IFD_CTL_MOVE, [ord("4")])
    print("exclusive access and shared sessions kept")


def sam_exchanges_during_entry(context):
    """A card entry with no card runs out its 2 s while another client uses the SAM."""
    reader_says("remove")  # the ejected card, from the gate
    stop = threading.Event()
    count = [0]

    def traffic():
        other = checked(scard.SCardEstablishContext(scard.SCARD_SCOPE_USER), "context")[0]
        card, protocol = connect(other, "04")
        while not stop.is_set():
            transmit(card, protocol, GET_CHALLENGE, "GET CHALLENGE")
            count[0] += 1

    thread = threading.Thread(target=traffic)
    thread.start()
    time.sleep(0.5)
    card, _ = connect(context, "00", scard.SCARD_SHARE_DIRECT, 0)
    before = count[0]
    result = scard.SCardControl(card, TARN_IFD_CTL_ENTER, [ord("2"), 0x00, 0x00, 0x07, 0xD0])[0]
    during = count[0] - before
    stop.set()
    thread.join()
    refused(result, "an entry with no card")
    print("%d SAM exchanges during the entry" % during)
    if during < 5:  # none while an entry held the reader for its whole limit
        fail("the entry held up the SAM")


def main(args):
    context = checked(scard.SCardEstablishContext(scard.SCARD_SCOPE_USER), "context")[0]
    command = args[0]
    if command == "enter":
        wait = [0x00, 0x00, 0x13, 0x88]  # 5000 ms
        print(bytes(control(context, TARN_IFD_CTL_ENTER, [ord(args[1])] + wait)).decode())
    elif command == "eject":
        print(bytes(control(context, TARN_IFD_CTL_MOVE, [ord("4")])).decode())
    elif command == "stripe":
        print(bytes(control(context, TARN_IFD_CTL_READ_STRIPE, [ord("4")])).hex())
    elif command == "pboc":
        pboc(context, args[1])
    elif command == "get-response":
        get_response(context, args[1])
    elif command == "wait-present":
        wait_for(context, reader_name(context, args[1]), True)
    elif command == "wait-gone":
        wait_for(context, reader_name(context, args[1]), False)
    elif command == "wait-empty":
        wait_for(context, reader_name(context, args[1]), False, empty=True)
    elif command == "wait-removal":
        wait_removal(context, args[1])
    elif command == "removal-under-load":
        removal_under_load(context)
    elif command == "removal-latency":
        removal_latency(context, int(args[1]), args[2])
    elif command == "access":
        access(context)
        sam_exchanges_during_entry(context)
    elif command == "line-faults":
        line_faults(context, args[1:])
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
