// The driver's log lines, through pcscd's own log function at pcscd's levels (debug, info,
// error, critical), so they land where pcscd's do and follow its --debug, --info and --error.
// Outside pcscd (the driver's tests) they go to stderr. Presence polls have a level of their own
// below debug: pcscd asks every slot several times a second, so a line for each poll is written
// only when TARN_IFD_LOG=polls is set in pcscd's environment; a change of presence is info.
#pragma once

namespace tarn_ifd {

enum class LogLevel { Poll, Debug, Info, Error, Critical };

void log_line(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tarn_ifd
