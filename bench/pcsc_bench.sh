#!/usr/bin/env bash
# The PC/SC driver measured: an APDU through pcscd and the driver against Tarn_CPUT0APDU directly
# (pcsc_roundtrip), and the CPU time of an idle pcscd with the driver loaded, with and without a
# card in the reader, and how soon pcscd sees a card ejected by one application while two others
# exchange with a SAM.   bench/pcsc_bench.sh [BUILD_DIR] [BAUD]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/default}
baud=${2:-115200}
export TARN_READERSIM=$build/simulators/readersim/tarn-readersim TARN_IFD_DRIVER=$build/pcsc/libifd-tarn.so
export TARN_CARDS=$here/../simulators/readersim/cards
source "$here/../tests/pcsc/pcscd_fixture.sh"

# CPU seconds (user + system) pcscd has used so far.
pcscd_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$pcscd_pid/stat"
}
idle_row() {  # idle_row WHAT SECONDS
  local before after
  before=$(pcscd_cpu)
  sleep "$2"
  after=$(pcscd_cpu)
  awk -v w="$1" -v b="$before" -v a="$after" -v s="$2" \
    'BEGIN { printf "| %s | %d s | %.2f s | %.2f %% |\n", w, s, a - b, 100 * (a - b) / s }'
}

start_reader "$baud"
reader_says sam 3 "$TARN_CARDS/test_sam.json"
start_pcscd "$scratch/reader:$baud"
session() { /usr/bin/python3 "$here/../tests/pcsc/pcsc_session.py" "$@"; }
echo "| Idle pcscd, driver loaded | Over | CPU | Share |"
echo "|---|---|---|---|"
idle_row "no card (eight slots polled)" 20
reader_says insert "$TARN_CARDS/pboc_debit_card.json"
session enter 2 >/dev/null
session wait-present 00
idle_row "card at the contacts" 20
echo
echo "| APDU round trip | Tarn_CPUT0APDU | through pcscd | Ratio |"
echo "|---|---|---|---|"
"$build/bench/pcsc_roundtrip" "$baud"
echo
echo "| Removal seen by pcscd (10 ejects, 2 SAM clients busy) | Median | Longest |"
echo "|---|---|---|"
session eject >/dev/null
reader_says remove
read -r median longest < <(session removal-latency 10 "$TARN_CARDS/pboc_debit_card.json")
echo "| from the eject request, $baud baud | $median ms | $longest ms |"
