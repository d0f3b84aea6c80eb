#!/usr/bin/env bash
# PC/SC clients we did not write (pcsc_scan, opensc-tool, a pyscard script) on Debian's pcscd
# with the reader's driver and the virtual reader:  pcsc_clients_test.sh SCENARIO
#   slots        the eight slots are listed; the contact card's and a SAM's ATRs are shown
#   opensc       opensc-tool SELECTs the PBOC application and gets 90 00
#   pboc         pyscard: SELECT, GPO, READ RECORD, GENERATE AC; a T=0 card's 61 xx and 6C xx
#                reach the application, which fetches the data with GET RESPONSE or asks again
#                with the right Le
#   kiosk        vendor control codes take the card in, read its stripe and eject it; the
#                removal is seen by SCardGetStatusChange
#   contactless  a card at the antenna appears in the contactless slot with its PC/SC ATR; one
#                whose ATS is shorter than its length byte gives none
#   recovery     an unplugged reader gives errors, no hang; when it returns it works again
#   line-faults  one bad reply (bad BCC, garbage, bad echo, truncated, oversized, silence, no
#                reply after ACK, too slow) fails one exchange at most and ends no session; a
#                NAK fails none
#   access       an exclusive session keeps the card from another client's moves; moves that
#                leave the card where it was end no session; an entry lets SAM exchanges run
#   late-reader  a reader plugged in after pcscd started appears and works
#   removal-under-load  at 9600 baud, with two applications busy on a SAM, a card ejected from
#                the contacts is seen gone within the stated bound
# Exit status 77 (skipped) when pcscd or a client is not installed.
source "$(dirname "$0")/pcscd_fixture.sh"
cards=$TARN_CARDS
session() { /usr/bin/python3 "$(dirname "$0")/pcsc_session.py" "$@"; }
expect() {  # expect TEXT OUTPUT: OUTPUT holds TEXT
  grep -qF -- "$1" <<<"$2" || fail "expected \"$1\" in:
$2"
}
debit_atr="3B 68 00 00 00 73 C8 40 12 00 90 00"
sam_atr="3B E9 00 00 81 31 FE 45 53 41 4D 54 45 53 54 30 31 AA"
select_pboc="00 A4 04 00 08 A0 00 00 03 33 01 01 01 00"

# card_in FILE TARGET SLOT: a card taken in to the contacts ("2") or the antenna ("3") through the
# vendor control code, and seen by pcscd in its slot.
card_in() {
  reader_says insert "$1"
  [ "$(session enter "$2")" = "$2" ] || fail "the card was not taken in to $2"
  session wait-present "$3"
}

scenario=$1
case $scenario in
  slots | opensc | pboc | kiosk | contactless) ;;
  recovery | line-faults | removal-under-load | late-reader | access) ;;
  *) fail "unknown scenario $scenario" ;;
esac
command -v pcsc_scan >/dev/null || skip "pcsc-tools is not installed"
command -v opensc-tool >/dev/null || skip "opensc is not installed"
/usr/bin/python3 -c "import smartcard" 2>/dev/null || skip "python3-pyscard is not installed"

baud=""
[ "$scenario" != removal-under-load ] || baud=9600
# A reader plugged in after pcscd started: pcscd stats a DEVICENAME without a colon, so the
# missing port is named with its baud rate, as pcsc/README.md says.
[ "$scenario" != late-reader ] || { start_pcscd "$scratch/reader:9600" && sleep 1; }
start_reader $baud
reader_says sam 3 "$cards/test_sam.json"
[ "$scenario" = late-reader ] || start_pcscd "$scratch/reader${baud:+:$baud}"

case $scenario in
  slots)
    card_in "$cards/pboc_debit_card.json" 2 00
    scan=$(timeout 20 pcsc_scan -t 2 -n 2>&1 || true)
    for n in 00 01 02 03 04 05 06 07; do expect "Tarn Reader 00 $n" "$scan"; done
    ! grep -q "Tarn Reader 00 08" <<<"$scan" || fail "SAM sockets 6 and 7 are exposed only on request"
    expect "$(printf 'Reader 0: Tarn Reader 00 00\n  Event number: 1\n  Card state: Card inserted, \n  ATR: %s' "$debit_atr")" "$scan"
    expect "ATR: $sam_atr" "$scan"
    listed=$(opensc-tool -l)
    [ "$(grep -c "Tarn Reader 00 0" <<<"$listed")" -eq 8 ] || fail "opensc-tool -l: $listed"
    expect "0    Yes             Tarn Reader 00 00" "$listed"
    expect "4    Yes             Tarn Reader 00 04" "$listed"
    ;;
  opensc)
    card_in "$cards/pboc_debit_card.json" 2 00
    out=$(opensc-tool -r 0 -s "$select_pboc")
    expect "Received (SW1=0x90, SW2=0x00)" "$out"
    expect "6F 27 84 08 A0 00 00 03 33 01 01 01" "$out"
    out=$(opensc-tool -r 4 -s "00 84 00 00 08")  # the SAM's GET CHALLENGE
    expect "Received (SW1=0x90, SW2=0x00)" "$out"
    expect "11 22 33 44 55 66 77 88" "$out"
    ;;
  pboc)
    card_in "$cards/pboc_debit_card.json" 2 00
    expect "cryptogram " "$(session pboc 00)"
    # The same card answering 61 xx as a T=0 card may.
    session eject >/dev/null
    reader_says remove
    /usr/bin/python3 -c '
import json, sys
card = json.load(open(sys.argv[1]))
card["contact"]["get_response"] = True
json.dump(card, open(sys.argv[2], "w"))' "$cards/pboc_debit_card.json" "$scratch/t0_card.json"
    card_in "$scratch/t0_card.json" 2 00
    expect "61 29, then 41 bytes of FCI" "$(session get-response 00)"
    session eject >/dev/null
    reader_says remove
    # A T=0 card that gives its records only for their exact length: the driver passes 6C xx
    # through and the application asks again, as on a real card.
    card_in "$cards/pboc_exact_le_card.json" 2 00
    out=$(session pboc 00)
    expect "READ RECORD: length corrected to 41" "$out"
    expect "cryptogram " "$out"
    ;;
  kiosk)
    reader_says insert "$cards/pboc_debit_card.json"
    [ "$(session enter 2)" = "2" ] || fail "the card was not taken in"
    expect "3d3439313231323030" "$(session stripe)"  # track 2: ...=491212...
    session wait-removal 00 >"$scratch/removal" &
    waiter=$!
    for _ in $(seq 50); do grep -q present "$scratch/removal" && break; sleep 0.1; done
    [ "$(session eject)" = "0" ] || fail "the card was not ejected to the gate"
    reader_says remove
    wait "$waiter" || fail "SCardGetStatusChange did not see the removal"
    expect "removed" "$(cat "$scratch/removal")"
    ;;
  contactless)
    # A chip whose ATS length byte claims more bytes than it sent: no ATR padded with zeros
    # appears, the driver logs the failed power on, and the slot serves the next card.
    /usr/bin/python3 -c '
import json, sys
card = json.load(open(sys.argv[1]))
card["contactless"]["ats"] = "0D 78 80 70 02 00 73"
json.dump(card, open(sys.argv[2], "w"))' "$cards/pboc_contactless_card.json" "$scratch/short_ats.json"
    reader_says insert "$scratch/short_ats.json"
    [ "$(session enter 3)" = "3" ] || fail "the card was not taken in to the antenna"
    sleep 1
    scan=$(timeout 20 pcsc_scan -t 2 -n 2>&1 || true)
    ! grep -q "ATR: 3B 88 80 01" <<<"$scan" || fail "an ATR was made from a short ATS: $scan"
    expect "contactless power on failed" "$(cat "$scratch/pcscd.log")"
    session eject >/dev/null
    reader_says remove
    card_in "$cards/pboc_contactless_card.json" 3 07
    scan=$(timeout 20 pcsc_scan -t 2 -n 2>&1 || true)
    expect "ATR: 3B 88 80 01 00 73 C8 40 12 00 90 00 70" "$scan"
    expect "Received (SW1=0x90, SW2=0x00)" "$(opensc-tool -r 7 -s "$select_pboc")"
    ;;
  recovery)
    card_in "$cards/pboc_debit_card.json" 2 00
    stop_reader
    session wait-gone 00  # pcscd's polling sees the card go with the reader
    # Every request fails without hanging while the reader is away.
    ! timeout 20 opensc-tool -r 0 -s "$select_pboc" >"$scratch/away" 2>&1 ||
      fail "an APDU went through with no reader: $(cat "$scratch/away")"
    ! timeout 20 session enter 2 2>/dev/null || fail "a card entry succeeded with no reader"
    start_reader
    session wait-empty 00  # the reader answers pcscd's polling again
    card_in "$cards/pboc_debit_card.json" 2 00
    expect "Received (SW1=0x90, SW2=0x00)" "$(opensc-tool -r 0 -s "$select_pboc")"
    ;;
  line-faults)
    card_in "$cards/pboc_debit_card.json" 2 00
    session line-faults bad-bcc garbage bad-echo truncated oversized nak silence ack-silence \
      slow:7500
    # The driver's lines reach pcscd's log, at its error level, naming the cause.
    expect "tarn-ifd: $scratch/reader: APDU failed: " "$(cat "$scratch/pcscd.log")"
    expect "; the reader still answers, sessions go on" "$(cat "$scratch/pcscd.log")"
    ;;
  access)
    card_in "$cards/pboc_debit_card.json" 2 00
    session access
    expect "refused on slot 7: the card is moved and read only through the contact slot" \
      "$(cat "$scratch/pcscd.log")"
    ;;
  late-reader)
    session wait-empty 00  # pcscd's polling finds the reader (a poll and the 500 ms reopen pause)
    card_in "$cards/pboc_debit_card.json" 2 00
    expect "Received (SW1=0x90, SW2=0x00)" "$(opensc-tool -r 0 -s "$select_pboc")"
    ;;
  removal-under-load)
    card_in "$cards/pboc_debit_card.json" 2 00
    session removal-under-load
    ;;
esac
echo "PASS: $scenario"
