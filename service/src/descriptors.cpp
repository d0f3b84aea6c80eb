/*
 * Sizes the HTTP session pool against the open-file limit, raising the soft limit once when it
 * falls short.
 */
#include "descriptors.h"

#include <algorithm>
#include <string>

#include <sys/resource.h>

#include "config.h"

namespace kiosk {

std::size_t http_session_limit(unsigned max_connections) {
  const rlim_t wanted = kOwnDescriptors + kMinHttpSessions + max_connections;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return 4 * std::size_t{max_connections};
  if (limit.rlim_cur < wanted && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted)) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < wanted)
    throw ConfigError("--max-connections " + std::to_string(max_connections) + " needs " +
                      std::to_string(wanted) + " file descriptors, and the limit is " +
                      std::to_string(limit.rlim_cur) +
                      " (ulimit -n): lower --max-connections or raise the limit");
  // With 64 connections and a limit of 1024, wanted is 112, and 1024 - 32 - 64 = 928 is capped at
  // 256.
  return std::min<std::size_t>(limit.rlim_cur - kOwnDescriptors - max_connections,
                               4 * std::size_t{max_connections});
}

}  // namespace kiosk
