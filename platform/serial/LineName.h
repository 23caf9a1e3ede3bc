// The forms that name a serial line: a device path (/dev/ttyUSB0, or a link
// to one), rfc2217://host:port (a Telnet server with the COM-PORT-OPTION of
// RFC 2217, such as ser2net's telnet(rfc2217) accepter) and
// socket://host:port (raw TCP; the remote line's settings are the
// server's). Whatever takes a serial device takes all three through
// ParseLineName: PELMORA_COMM<n>, the settings file, the Devices dialog.
//
// Pure: no name lookup, no file is looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

enum class LineKind { Path, Rfc2217, Socket };

struct LineName {
    LineKind kind = LineKind::Path;
    std::string path;  // a Path: the text as given
    std::string host;  // a network line: a name or an address, IPv6 without brackets
    std::uint16_t port = 0;

    bool network() const { return kind != LineKind::Path; }
    // "127.0.0.1:2217", "[::1]:2217": what a network line is known by.
    std::string address() const;
    // The form written back: the path, or "rfc2217://[::1]:2217".
    std::string text() const;
};

// Parses the text. A text without "://" is a path. Refused, with *error
// "<why> — <cure>" (the cure names settingName where it says where to mend
// it): an empty text (no device is chosen), an unknown scheme, no host, no
// port, a port outside 1..65535 or not a number, an IPv6 address without
// brackets (the cure shows it with them), anything after the port, a user
// name, a host with characters no host name has. Outside bytes are quoted
// escaped (Escaped).
std::optional<LineName> ParseLineName(const std::string& text, std::string* error,
                                      const std::string& settingName = "PELMORA_COMM1");

}  // namespace plat
