// A network camera's address as its device setting names it:
// scheme://[user[:password]@]host[:port][/path][?query], read the way
// FFmpeg's URL splitting reads it (the credentials end at the last '@'
// before the first '/', '?' or '#'), and the one form of any setting text
// that may be shown: its passwords replaced by ***.
//
// Pure: no name is looked up, nothing is opened. Any thread.
#pragma once

#include <string>

namespace plat {

class CameraUrl {
public:
    std::string scheme;  // rtsp, rtsps, http or https, in lower case
    std::string host;    // an IPv6 literal without its brackets
    int port = 0;        // 0: the scheme's own
    std::string path;    // from its '/' on, the query included; may be empty
    bool rtsp() const { return scheme == "rtsp" || scheme == "rtsps"; }

    // The text is written as a URL, scheme://..., whatever its scheme.
    static bool looksLikeUrl(const std::string& text);
    // false with the reason in *error, which quotes nothing of the text but
    // its scheme (no password, no byte from outside but letters, digits and
    // + - .).
    static bool parse(const std::string& text, CameraUrl* url, std::string* error);
    // The text with the password of every URL in it (from the first ':' of
    // its credentials to their '@') written as ***. Errs towards masking:
    // the credentials run up to the last '@' of the URL, so a password
    // holding '/', '?' or '#' is masked whole.
    static std::string masked(const std::string& text);
};

}  // namespace plat
