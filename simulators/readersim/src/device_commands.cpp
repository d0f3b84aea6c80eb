// LEDs, reader baud rate, barcode, retained-card counter, machine identity, external I/O.
#include <array>

#include "command_table.h"

namespace readersim {
namespace {

// These two CMs are raw byte values, unlike the character CMs of the other commands.
constexpr std::uint8_t kIdentity = 0x90;
constexpr std::uint8_t kExternalIo = 0x92;

// Indexed by PM: '0' selects 1200 and '7' selects 115200.
constexpr std::array<unsigned, 8> kRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// For commands whose table entry takes data only under some PMs.
Handler no_data(Handler handler) {
  // Needed where the CM is registered with takes_data true, since the table's own data check then
  // lets data through for every PM.
  return [handler = std::move(handler)](const Request& request, ReaderState& state) {
    return request.data.empty() ? handler(request, state) : Reply::fail(error::kBadData);
  };
}

Handler led_mode(std::size_t led, LedMode mode) {
  return [led, mode](const Request&, ReaderState& state) {
    // Changing the mode leaves the flicker period as it was.
    state.leds[led].mode = mode;
    return Reply::ok();
  };
}

// PM "3": one data byte, the flash half-period in units of 100 ms (1 to 255).
Handler led_flicker(std::size_t led) {
  return [led](const Request& request, ReaderState& state) {
    // Zero is rejected; 1 to 255 gives a half-period of 100 ms to 25.5 s.
    if (request.data.size() != 1 || request.data[0] == 0) return Reply::fail(error::kBadData);
    state.leds[led].flicker = request.data[0];
    return Reply::ok();
  };
}

Handler led(std::size_t index) {
  return by_pm({{'0', no_data(led_mode(index, LedMode::Off))},
                {'1', no_data(led_mode(index, LedMode::On))},
                {'2', no_data(led_mode(index, LedMode::Flash))},
                {'3', led_flicker(index)}});
}

Handler baud_rates() {
  std::map<std::uint8_t, Handler> table;
  for (std::size_t i = 0; i < kRates.size(); ++i) {
    // PM '0' + i maps to kRates[i], e.g. PM '3' sets 9600.
    table[static_cast<std::uint8_t>('0' + i)] = [rate = kRates[i]](const Request&,
                                                                   ReaderState& state) {
      state.baud = rate;
      return Reply::ok();
    };
  }
  return by_pm(std::move(table));
}

Reply barcode(const Request&, ReaderState& state) {
  if (!state.card) return Reply::fail(error::kNoCard);
  const std::string& code = state.card->card.barcode;
  if (code.empty()) return Reply::fail(error::kNoBarcode);
  return Reply::ok(Bytes(code.begin(), code.end()));
}

Reply retained_count(const Request&, ReaderState& state) {
  // Three ASCII digits of the count, keeping only the last three, e.g. 7 gives "007" and 1234
  // gives "234".
  unsigned n = state.retained;
  return Reply::ok({static_cast<std::uint8_t>('0' + n / 100 % 10),
                    static_cast<std::uint8_t>('0' + n / 10 % 10),
                    static_cast<std::uint8_t>('0' + n % 10)});
}

Reply get_machine_id(const Request&, ReaderState& state) {
  // Reply is the length byte followed by the identity bytes.
  Bytes out{static_cast<std::uint8_t>(state.machine_id.size())};
  out.insert(out.end(), state.machine_id.begin(), state.machine_id.end());
  return Reply::ok(std::move(out));
}

// Data: N, then the N identity bytes (at most kMaxMachineId).
Reply set_machine_id(const Request& request, ReaderState& state) {
  const Bytes& d = request.data;
  // The first byte must equal the number of bytes after it, e.g. 03 41 42 43 stores three bytes.
  // Empty data or a count above kMaxMachineId fails.
  if (d.empty() || d[0] != d.size() - 1 || d[0] > kMaxMachineId) {
    return Reply::fail(error::kBadData);
  }
  state.machine_id.assign(d.begin() + 1, d.end());
  return Reply::ok();
}

Handler external_io(bool on) {
  return [on](const Request&, ReaderState& state) {
    state.external_io = on;
    return Reply::ok();
  };
}

}  // namespace

void add_device_commands(CommandTable& table) {
  // LED 1 and LED 2 take data for PM '3' only; no_data guards the other PMs.
  table.add('5', led(0), true);
  table.add('6', led(1), true);
  // Registered without takes_data, so the table refuses data for every CM here except '5', '6' and
  // 0x90.
  table.add('F', baud_rates());
  table.add('I', by_pm({{'0', barcode}}));
  // PM '1' resets the retained-card counter to zero.
  table.add('Q', by_pm({{'0', retained_count}, {'1', [](const Request&, ReaderState& s) {
                                                  s.retained = 0;
                                                  return Reply::ok();
                                                }}}));
  // Only PM '1' sets data; PM '0' is wrapped in no_data because the CM takes data.
  table.add(kIdentity, by_pm({{'0', no_data(get_machine_id)}, {'1', set_machine_id}}), true);
  table.add(kExternalIo, by_pm({{'0', external_io(false)}, {'1', external_io(true)}}));
  // The test frame 02 00 02 92 92 03 03 is taken without any answer.
  table.add_silent(kExternalIo, kExternalIo);
}

}  // namespace readersim
