/*
 * Turns the text that names a serial line into a LineName and back. ParseLineName first looks for
 * "://": without it the text is a path, with it the scheme picks the kind and the rest is split
 * into host and port. The checks run from the general to the particular, and the first that fails
 * ends the parse with a reason and a cure. address and text put the brackets back that parsing
 * took off an IPv6 host.
 */
#include "platform/serial/LineName.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "platform/text/Escape.h"

namespace plat {

namespace {

std::string lower(std::string s) {
    // The unsigned char matters: std::tolower is undefined for the negative values a plain char
    // can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool hostNameChar(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; }

bool isIpv6(const std::string& s) {
    in6_addr a{};
    return ::inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

}  // namespace

// A colon in the host can only mean IPv6 here, since the parser lets it through from brackets
// alone: "::1" and 2217 give "[::1]:2217".
std::string LineName::address() const {
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return h + ":" + std::to_string(port);
}

std::string LineName::text() const {
    switch (kind) {
        case LineKind::Path: return path;
        case LineKind::Rfc2217: return "rfc2217://" + address();
        case LineKind::Socket: return "socket://" + address();
    }
    return path;
}

// On a refusal the result is empty and *error is set if error is not null; on success *error is
// left as it was.
std::optional<LineName> ParseLineName(const std::string& text, std::string* error, const std::string& settingName) {
    const std::string quoted = "\"" + Escaped(text) + "\"";
    const std::string forms = "a device path (/dev/ttyUSB0), rfc2217://host:port or socket://host:port";
    auto fail = [&](const std::string& why, const std::string& cure) -> std::optional<LineName> {
        if (error) *error = why + " — " + cure;
        return std::nullopt;
    };
    const auto sep = text.find("://");
    if (sep == std::string::npos) {
        if (text.empty())
            return fail("no serial device is chosen for the line",
                        "name " + forms + " in " + settingName + " or in the settings file's [devices] mount");
        LineName n;
        n.path = text;
        return n;
    }
    const std::string scheme = lower(text.substr(0, sep));
    LineName n;
    if (scheme == "rfc2217") {
        n.kind = LineKind::Rfc2217;
    } else if (scheme == "socket") {
        n.kind = LineKind::Socket;
    } else {
        return fail(quoted + " is no serial line: the form " + Escaped(text.substr(0, sep)) + ":// is not known",
                    "name " + forms + " in " + settingName);
    }
    const std::string form = scheme + "://";
    const std::string example = form + "host:port";
    std::string rest = text.substr(sep + 3);
    // Even a lone slash at the end is refused: "host:2217/" fails with "/" quoted as the extra
    // part.
    if (const auto extra = rest.find_first_of("/?#"); extra != std::string::npos)
        return fail(quoted + " has more after the host and port (" + Escaped(rest.substr(extra)) + ")",
                    "write it as " + example + " alone, in " + settingName);
    if (rest.find('@') != std::string::npos)
        return fail(quoted + " carries a user name, which a serial server does not take",
                    "write it as " + example + " alone, in " + settingName);

    std::string host, port;
    bool hasPort = false;
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            return fail(quoted + " opens an IPv6 address with [ and does not close it",
                        "write it as " + form + "[::1]:2217, in " + settingName);
        // For "[::1]:2217" the bracket closes at index 4, so the host is the 3 characters "::1"
        // and what follows is ":2217".
        host = rest.substr(1, close - 1);
        if (!isIpv6(host))
            return fail(quoted + ": \"" + Escaped(host) + "\" in brackets is no IPv6 address",
                        "write an IPv6 address in brackets, as in " + form +
                            "[::1]:2217, or a host name without "
                            "them, in " +
                            settingName);
        const std::string after = rest.substr(close + 1);
        if (!after.empty() && after[0] != ':')
            return fail(quoted + " has more after the address than a port",
                        "write it as " + form + "[" + Escaped(host) + "]:port, in " + settingName);
        // Nothing after the bracket is not refused here but falls through to the common "names no
        // port" check.
        hasPort = !after.empty();
        port = hasPort ? after.substr(1) : std::string();
    } else {
        // The last colon splits host from port. A colon left in the host then gives away a bare
        // IPv6 address: "::1:2217" splits into "::1" and "2217", and the cure shows "[::1]:2217".
        // Plain "::1" splits into ":" and "1", which is no address, so the cure brackets the whole
        // text and writes "port" after it.
        const auto colon = rest.rfind(':');
        hasPort = colon != std::string::npos;
        host = hasPort ? rest.substr(0, colon) : rest;
        port = hasPort ? rest.substr(colon + 1) : std::string();
        if (host.find(':') != std::string::npos) {
            // "::1:2217" is an address itself as well as ::1 with a port: the
            // cure shows the likelier reading, with the last part as the port.
            const bool split = isIpv6(host) && !port.empty();
            return fail(quoted + " holds an IPv6 address without brackets, so its port cannot be told from it",
                        "put the address in brackets, as in " + form + "[" + Escaped(split ? host : rest) +
                            "]:" + (split ? Escaped(port) : std::string("port")) + ", in " + settingName);
        }
    }
    if (host.empty()) return fail(quoted + " names no host", "write it as " + example + ", in " + settingName);
    // The colon is allowed for the sake of addresses that came in brackets; a host with a colon
    // but no brackets has been refused above.
    if (!std::all_of(host.begin(), host.end(), [](unsigned char c) { return hostNameChar(c) || c == ':'; }))
        return fail(quoted + ": \"" + Escaped(host) + "\" is no host name or address",
                    "write it as " + example + ", in " + settingName);
    // This has to come before the digit test, which an empty port would pass, leaving std::stoul
    // to throw on it.
    if (!hasPort || port.empty())
        return fail(quoted + " names no port",
                    "write it as " + form + Escaped(host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                        ":port with the port the server listens on, in " + settingName);
    // At most five characters, all digits, keep std::stoul from throwing or overflowing. "99999"
    // gets through here and is refused by the range below; "00080" is taken as 80, while "000080"
    // is too long.
    const bool digits = port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    const unsigned long number = digits ? std::stoul(port) : 0;
    if (!digits || number < 1 || number > 65535)
        return fail(quoted + ": the port \"" + Escaped(port) + "\" is no TCP port",
                    "give a port number from 1 to 65535, in " + settingName);
    n.host = host;
    n.port = static_cast<std::uint16_t>(number);
    return n;
}

}  // namespace plat
