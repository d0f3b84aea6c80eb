# Sourced by the PC/SC client tests: a virtual reader on a pty and Debian's pcscd loading the
# driver for it, both in a scratch folder and stopped by their process ids on exit.
#   TARN_READERSIM, TARN_IFD_DRIVER, TARN_CARDS: the built reader, driver and card files;
#   TARN_PCSCD_PRELOAD: a sanitizer runtime pcscd needs to load that driver (ThreadSanitizer).
# pcscd keeps its socket and pid file in /run/pcscd; it runs in a user and mount namespace of its
# own with a scratch folder over /run, so the tests need no root, leave a system pcscd alone, and
# the clients find it through PCSCLITE_CSOCK_NAME.
set -euo pipefail

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in pcscd unshare; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done

scratch=$(mktemp -d)
reader_pid=""
pcscd_pid=""
cleanup() {
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -s "$scratch/pcscd.log" ]; then
    echo "--- pcscd's log (TARN_PCSCD_DEBUG=1 for more):" >&2
    tail -30 "$scratch/pcscd.log" >&2
  fi
  if [ -n "$pcscd_pid" ]; then kill "$pcscd_pid" 2>/dev/null && wait "$pcscd_pid" 2>/dev/null || true; fi
  stop_reader
  rm -rf "$scratch"
}
trap cleanup EXIT

# start_reader [baud]: the virtual reader at $scratch/reader; `reader_says CMD` drives it.
start_reader() {
  local input="$scratch/reader-input-$RANDOM"
  mkfifo "$input"
  "$TARN_READERSIM" --link "$scratch/reader" ${1:+--baud "$1"} <"$input" \
    >"$scratch/reader.log" 2>&1 &
  reader_pid=$!
  exec 7>"$input"
  for _ in $(seq 50); do [ -e "$scratch/reader" ] && return; sleep 0.1; done
  fail "the virtual reader did not start: $(cat "$scratch/reader.log")"
}
# The reader goes away as an unplugged one does: its line hangs up.
stop_reader() {
  exec 7>&-
  if [ -n "$reader_pid" ]; then kill "$reader_pid" 2>/dev/null && wait "$reader_pid" 2>/dev/null || true; fi
  reader_pid=""
  rm -f "$scratch/reader"
}
reader_says() { echo "$*" >&7; sleep 0.2; }

# start_pcscd DEVICENAME: pcscd with the driver on that port; waits until its socket answers.
start_pcscd() {
  mkdir -p "$scratch/run"
  cat >"$scratch/reader.conf" <<CONF
FRIENDLYNAME "Tarn Reader"
DEVICENAME   $1
LIBPATH      $TARN_IFD_DRIVER
CONF
  local namespaces=(--mount)
  [ "$(id -u)" -eq 0 ] || namespaces=(--user --map-root-user --mount)
  unshare "${namespaces[@]}" sh -c \
    "mount --bind '$scratch/run' /run && exec ${TARN_PCSCD_PRELOAD:+env LD_PRELOAD='$TARN_PCSCD_PRELOAD' TSAN_OPTIONS='${TSAN_OPTIONS:-} suppressions=$(dirname "${BASH_SOURCE[0]}")/pcscd.tsan-suppressions'} pcscd --foreground ${TARN_PCSCD_DEBUG:+-d} --config '$scratch/reader.conf'" \
    >"$scratch/pcscd.log" 2>&1 &
  pcscd_pid=$!
  export PCSCLITE_CSOCK_NAME="$scratch/run/pcscd/pcscd.comm"
  for _ in $(seq 100); do
    [ -S "$PCSCLITE_CSOCK_NAME" ] && return
    kill -0 "$pcscd_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "pcscd did not start: $(cat "$scratch/pcscd.log")"
}
