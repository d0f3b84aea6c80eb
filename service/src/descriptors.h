// The service's file descriptors against the process's limit (RLIMIT_NOFILE).
#pragma once

#include <cstddef>

namespace kiosk {

// Descriptors kept for the service itself: the listening socket, the event loop, the reader's
// and printer's ports, their log files, the workers.
inline constexpr std::size_t kOwnDescriptors = 32;
// Fewest HTTP sessions (page loads and upgrades in progress) the service must be able to hold.
inline constexpr std::size_t kMinHttpSessions = 16;

// Checks that `max_connections` WebSocket connections fit under the descriptor limit beside the
// service's own descriptors and kMinHttpSessions HTTP sessions, raising the soft limit up to the
// hard one when that is needed. Returns how many HTTP sessions may be open at once (what the
// limit leaves, at most 4 * max_connections). Throws ConfigError when they cannot fit.
std::size_t http_session_limit(unsigned max_connections);

}  // namespace kiosk
