/*
 * Formats the per-port link log and hands each line to the settings' output, stamped and prefixed
 * with the port name. Command outcomes are logged by result code: failures at Error with the
 * status name and result text, successes at Info. Frames are logged as hex dumps only at Frames
 * level.
 */
#include "link_log.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "result_text.h"

namespace tarn {
namespace {

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  // Holds a space, two hex digits and the terminator; the bytes {0x02, 0x1F} give " 02 1F".
  char cell[4];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(cell, sizeof cell, " %02X", byte);
    out += cell;
  }
  return out;
}

}  // namespace

LinkLog::LinkLog(std::string port, LogSettings settings)
    : port_(std::move(port)), settings_(std::move(settings)) {}

void LinkLog::command(std::uint8_t cm, std::uint8_t pm, LinkStatus status, int code,
                      std::uint64_t elapsed_ms) const {
  const bool failed = code != 0;
  // A nonzero code is logged from Error level upward, a zero code only from Info level upward.
  if (settings_.level < (failed ? LogLevel::Error : LogLevel::Info)) return;
  char text[256];
  if (failed)
    std::snprintf(text, sizeof text, "CM %02X PM %02X: %s, result %d (%s), %llu ms", cm, pm,
                  status_name(status), code, result_text(code),
                  static_cast<unsigned long long>(elapsed_ms));
  else
    std::snprintf(text, sizeof text, "CM %02X PM %02X: result 0, %llu ms", cm, pm,
                  static_cast<unsigned long long>(elapsed_ms));
  write(failed ? "error" : "info", text);
}

void LinkLog::frame(const char* direction, std::span<const std::uint8_t> bytes) const {
  if (settings_.level < LogLevel::Frames || bytes.empty()) return;
  // The direction text is joined straight onto the dump, so the dump's leading space separates
  // them.
  write("frame", direction + hex_bytes(bytes));
}

void LinkLog::write(const char* level_word, const std::string& text) const {
  settings_.output->write_line(platform::stamped_line("tarn", level_word, port_ + " " + text));
}

}  // namespace tarn
