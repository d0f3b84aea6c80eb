// Who may reach the service and how it is addressed: the listen address, the origins a browser
// may come from, the Host a client names, and the token that authenticates a client.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace kiosk {

// A number written with decimal digits only (no sign, no blanks, at most 9 digits); none else.
std::optional<unsigned> decimal(std::string_view text);

// "127.0.0.1", "::1" (no brackets) or "localhost" (the IPv4 loopback). Throws std::invalid_argument
// with a message naming what is wrong.
boost::asio::ip::address listen_address(const std::string& host);
// Loopback reaches only this machine; 0.0.0.0, :: and every other address reach the network.
bool is_loopback(const boost::asio::ip::address& address);

// Why a browser origin cannot be allowed ("" when it can): "null", file:// and anything that is
// not scheme://host[:port] of http or https.
std::string origin_refusal(std::string_view origin);

// A Host header value the service may put into an address: NAME[:PORT] with NAME a DNS name or
// an IPv4 address, or [IPv6][:PORT].
bool valid_host(std::string_view host);

// Reads the token from FILE (its first line). Throws std::runtime_error when the file cannot be
// read, other users may read or write it, or the token is shorter than 32 characters or has
// characters other than A-Z a-z 0-9 - . _ ~.
std::string read_token(const std::string& path);
// The value of the "token" parameter of a request target ("/x?token=T"), if there is one.
std::optional<std::string> query_token(std::string_view target);
// The token of an "Authorization: Bearer T" header value, if it is one.
std::optional<std::string> bearer_token(std::string_view authorization);
// Compares in a time that does not depend on where the two differ.
bool same_token(std::string_view given, std::string_view expected);

}  // namespace kiosk
