#include "platform/capture/CameraUrl.h"

#include <algorithm>
#include <cctype>

namespace plat {

namespace {

bool schemeChar(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }

// The scheme's length when the text begins scheme://, else 0.
std::size_t schemeLength(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    std::size_t n = 1;
    while (n < text.size() && schemeChar(static_cast<unsigned char>(text[n]))) ++n;
    return text.compare(n, 3, "://") == 0 ? n : 0;
}

bool portOf(const std::string& text, int* port) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    *port = std::stoi(text);
    return *port >= 1 && *port <= 65535;
}

}  // namespace

bool CameraUrl::looksLikeUrl(const std::string& text) { return schemeLength(text) > 0; }

bool CameraUrl::parse(const std::string& text, CameraUrl* url, std::string* error) {
    const std::size_t n = schemeLength(text);
    if (n == 0) {
        *error = "not a URL";
        return false;
    }
    CameraUrl u;
    u.scheme = text.substr(0, n);
    std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (u.scheme != "rtsp" && u.scheme != "rtsps" && u.scheme != "http" && u.scheme != "https") {
        *error = "unknown scheme " + u.scheme + "://";
        return false;
    }
    const std::string rest = text.substr(n + 3);
    const std::size_t end = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, end);
    if (end != std::string::npos) u.path = rest.substr(end);
    const std::size_t at = authority.rfind('@');
    const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
    std::string portText;
    bool portGiven = false;
    if (!hostPort.empty() && hostPort[0] == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string::npos) {
            *error = "the IPv6 address has no closing bracket";
            return false;
        }
        u.host = hostPort.substr(1, close - 1);
        const std::string after = hostPort.substr(close + 1);
        if (!after.empty() && after[0] != ':') {
            *error = "something other than :port follows the IPv6 address";
            return false;
        }
        portGiven = !after.empty();
        if (portGiven) portText = after.substr(1);
    } else {
        const std::size_t colon = hostPort.find(':');
        if (colon != std::string::npos && hostPort.find(':', colon + 1) != std::string::npos) {
            *error = "an IPv6 address without brackets";
            return false;
        }
        u.host = hostPort.substr(0, colon);
        portGiven = colon != std::string::npos;
        if (portGiven) portText = hostPort.substr(colon + 1);
    }
    if (u.host.empty()) {
        *error = "no host named";
        return false;
    }
    if (std::any_of(u.host.begin(), u.host.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) {
        *error = "the host name holds a space or a control character";
        return false;
    }
    if (portGiven && !portOf(portText, &u.port)) {
        *error = "the port is not a number from 1 to 65535";
        return false;
    }
    if (u.rtsp() && (u.path.empty() || u.path[0] != '/' || u.path.find_first_not_of('/') == std::string::npos)) {
        *error = "no stream path after the host";
        return false;
    }
    *url = u;
    return true;
}

std::string CameraUrl::masked(const std::string& text) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t mark = text.find("://", from);
        if (mark == std::string::npos) break;
        const std::size_t start = mark + 3;
        const std::size_t next = text.find("://", start);
        const std::size_t stop = next == std::string::npos ? text.size() : next;
        out += text.substr(from, start - from);
        const std::string url = text.substr(start, stop - start);
        const std::size_t at = url.rfind('@');
        const std::size_t colon = url.find(':');
        if (at != std::string::npos && colon < at)
            out += url.substr(0, colon + 1) + "***" + url.substr(at);
        else
            out += url;
        from = stop;
    }
    return out + text.substr(from);
}

}  // namespace plat
