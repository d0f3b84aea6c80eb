/*
 * Replaces the card-reader library's function table with functions that log each call as text in
 * one shared state, then either forward to the real library or answer from a CardScript.
 * Constructing a CardLibraryDouble resets that state and installs the table. Destroying one puts
 * the real table back. script() and pass_through() switch between the two modes.
 */
#include "card_library_double.h"

#include <algorithm>
#include <cstdio>

namespace corvi_test {
namespace {

// forward picks the real library over the script; entry_wait_ms, when set, replaces the wait that
// EnterCard forwards.
struct State {
  bool forward = false;
  std::optional<unsigned> entry_wait_ms;
  CardScript script;
  std::vector<std::string> calls;
};
// Every double shares this one state, so constructing a new double wipes the calls the previous
// one logged.
State g_state;

// A handle the double hands out; never dereferenced.
int g_port_token;

// Keeps only the low eight bits, as two upper-case hex digits: 0x131 gives "0x31".
std::string byte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

TARN_HANDLE TARN_CALL comm_open(const char* port) {
  g_state.calls.push_back("CommOpen(" + std::string(port ? port : "null") + ")");
  if (g_state.forward) return corvi::kTarnLibrary.comm_open(port);
  return g_state.script.port_opens ? &g_port_token : nullptr;
}

int TARN_CALL comm_close(TARN_HANDLE port) {
  g_state.calls.push_back("CommClose");
  return g_state.forward ? corvi::kTarnLibrary.comm_close(port) : TARN_OK;
}

int TARN_CALL check_card_position(TARN_HANDLE port, unsigned char* status) {
  g_state.calls.push_back("CheckCardPosition");
  if (g_state.forward) return corvi::kTarnLibrary.check_card_position(port, status);
  // The status byte is written only on scripted success, so a failing call leaves the caller's
  // byte as it was.
  if (g_state.script.position_result == TARN_OK) *status = g_state.script.position;
  return g_state.script.position_result;
}

// The log keeps the caller's wait while the forwarded call uses the override: after
// pass_through(300), a call asking for 30000 ms is logged with 30000 but waits 300.
int TARN_CALL enter_card(TARN_HANDLE port, int pm, unsigned int wait_ms) {
  g_state.calls.push_back("EnterCard(" + byte(pm) + ", " + std::to_string(wait_ms) + ")");
  if (!g_state.forward) return g_state.script.enter_result;
  return corvi::kTarnLibrary.enter_card(port, pm, g_state.entry_wait_ms.value_or(wait_ms));
}

int TARN_CALL move_card(TARN_HANDLE port, int pm) {
  g_state.calls.push_back("MoveCard(" + byte(pm) + ")");
  return g_state.forward ? corvi::kTarnLibrary.move_card(port, pm) : g_state.script.move_result;
}

int TARN_CALL read_magcard_decode(TARN_HANDLE port, int pm, int* count, unsigned char* out) {
  g_state.calls.push_back("ReadMagcardDecode(" + byte(pm) + ")");
  if (g_state.forward) return corvi::kTarnLibrary.read_magcard_decode(port, pm, count, out);
  std::copy(g_state.script.stripe.begin(), g_state.script.stripe.end(), out);
  *count = g_state.script.read_count;
  return TARN_OK;
}

// The initialisation is positional, so the order must match the members of corvi::CardLibrary.
constexpr corvi::CardLibrary kDouble{comm_open,  comm_close, check_card_position,
                                     enter_card, move_card,  read_magcard_decode};

}  // namespace

CardLibraryDouble::CardLibraryDouble() {
  g_state = State{};
  corvi::card_library() = kDouble;
}

CardLibraryDouble::~CardLibraryDouble() {
  corvi::card_library() = corvi::kTarnLibrary;
}

void CardLibraryDouble::script(CardScript script) {
  g_state.forward = false;
  g_state.script = std::move(script);
}

void CardLibraryDouble::pass_through(std::optional<unsigned> entry_wait_ms) {
  g_state.forward = true;
  g_state.entry_wait_ms = entry_wait_ms;
}

std::vector<std::string> CardLibraryDouble::calls() const {
  return g_state.calls;
}

}  // namespace corvi_test
