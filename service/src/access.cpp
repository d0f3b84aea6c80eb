/*
 * Checks the service's access settings and incoming requests: parsing the listen address,
 * validating an allowed origin and saying why one is refused, reading a token file with permission
 * and format checks, pulling a token from a query string or a Bearer Authorization header, and
 * comparing tokens. origin_refusal builds on valid_host, which uses valid_port and valid_name; the
 * other functions stand alone.
 */
#include "access.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kiosk {
namespace {

namespace ip = boost::asio::ip;

// The token bounds read_token enforces, as its message states.
constexpr std::size_t kMinToken = 32;
constexpr std::size_t kMaxToken = 512;

bool valid_port(std::string_view text) {
  const auto port = decimal(text);
  return port && *port >= 1 && *port <= 65535;
}

// A DNS name (letters, digits and hyphens in dot-separated labels) or a dotted IPv4 address.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  if (std::all_of(name.begin(), name.end(),
                  [](unsigned char c) { return c == '.' || std::isdigit(c); })) {
    boost::system::error_code error;
    ip::make_address_v4(std::string(name), error);
    return !error;
  }
  std::size_t start = 0;
  // Using <= lets a trailing dot yield an empty last label, so "a.b." fails.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('.', start), name.size());
    const std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
      return false;
    start = end + 1;
  }
  return true;
}

bool unreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

}  // namespace

// At most 9 digits keeps the value below 10^9, which fits a 32-bit unsigned, and the digit check
// means stoul cannot throw; leading zeros are accepted.
std::optional<unsigned> decimal(std::string_view text) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  return static_cast<unsigned>(std::stoul(std::string(text)));
}

ip::address listen_address(const std::string& host) {
  // "localhost" is the only name accepted; any other name fails make_address.
  if (host == "localhost") return ip::address_v4::loopback();
  boost::system::error_code error;
  const auto address = ip::make_address(host, error);
  if (error)
    throw std::invalid_argument(host +
                                " is not a valid IP address (give an IPv4 address, [IPv6] or "
                                "localhost; other names are not looked up)");
  return address;
}

bool is_loopback(const ip::address& address) {
  if (address.is_v4()) return address.to_v4().is_loopback();
  const auto v6 = address.to_v6();
  return v6.is_loopback() ||
         (v6.is_v4_mapped() && ip::make_address_v4(ip::v4_mapped, v6).is_loopback());
}

std::string origin_refusal(std::string_view origin) {
  if (origin == "null")
    return "null is the origin browsers give sandboxed iframes, file:// pages and data: URLs of "
           "any site; allowing it would let every web page in";
  if (origin.substr(0, 5) == "file:")
    return "browsers send the origin null for file:// pages, whatever the file; serve the page "
           "over http or https and allow that origin";
  if (origin == "*") return "* would let every web page in; give each origin";
  std::string_view rest;
  if (origin.substr(0, 7) == "http://")
    rest = origin.substr(7);
  else if (origin.substr(0, 8) == "https://")
    rest = origin.substr(8);
  // rest stays empty for any scheme other than http or https, so that is refused; a path fails
  // valid_host because '/' is no label character. An empty string means the origin is acceptable.
  if (rest.empty() || !valid_host(rest))
    return "an origin is http://HOST[:PORT] or https://HOST[:PORT], without a path or a "
           "trailing slash, as browsers send it";
  return "";
}

bool valid_host(std::string_view host) {
  std::string_view port;
  // A bracketed IPv6 address, optionally followed by :PORT.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    boost::system::error_code error;
    ip::make_address_v6(std::string(host.substr(1, close - 1)), error);
    if (error) return false;
    const std::string_view after = host.substr(close + 1);
    if (after.empty()) return true;
    return after.front() == ':' && valid_port(after.substr(1));
  }
  // The first colon splits name and port, so an unbracketed IPv6 address leaves an empty or
  // invalid name and fails; with no colon, substr(0, npos) keeps the whole host.
  const auto colon = host.find(':');
  if (colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    if (!valid_port(port)) return false;
  }
  return valid_name(host.substr(0, colon));
}

std::string read_token(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::is_regular_file(status))
    throw std::runtime_error("cannot read the token file " + path);
  // Any group-write or other read or write bit refuses the file; group read alone is allowed, as
  // in 0640.
  const auto shared = fs::perms::others_read | fs::perms::others_write | fs::perms::group_write;
  if ((status.permissions() & shared) != fs::perms::none)
    throw std::runtime_error("other users may read or change the token file " + path +
                             ": make it mode 0600 or 0640 (chmod 0640 " + path + ")");
  std::ifstream in(path);
  std::string token;
  // Only the first line is the token; trailing whitespace, including a carriage return, is
  // stripped next.
  if (!in || !std::getline(in, token))
    throw std::runtime_error("cannot read the token file " + path);
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  if (token.size() < kMinToken || token.size() > kMaxToken ||
      !std::all_of(token.begin(), token.end(), unreserved))
    throw std::runtime_error("the token in " + path +
                             " must be 32 to 512 characters of A-Z a-z 0-9 - . _ ~ (make one "
                             "with: openssl rand -hex 32)");
  return token;
}

std::optional<std::string> query_token(std::string_view target) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The first "token=" pair wins, and its value is returned as written, without
    // percent-decoding.
    if (pair.substr(0, 6) == "token=") return std::string(pair.substr(6));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::string> bearer_token(std::string_view authorization) {
  constexpr std::string_view kScheme = "bearer ";
  // The scheme matches case-insensitively, and at least one character must follow "bearer ". A
  // value of only spaces still yields an empty token.
  if (authorization.size() <= kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), authorization.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
    return std::nullopt;
  std::string_view token = authorization.substr(kScheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  return std::string(token);
}

bool same_token(std::string_view given, std::string_view expected) {
  // The length difference is folded in, missing bytes of given count as 0, and the loop always
  // runs over every byte of expected, whatever given holds.
  std::size_t difference = given.size() ^ expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(i < given.size() ? given[i] : 0) ^
                  static_cast<unsigned char>(expected[i]);
  return difference == 0;
}

}  // namespace kiosk
