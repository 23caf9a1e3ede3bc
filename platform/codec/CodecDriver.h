// One open codec behind a handle: it answers the messages sent to that
// handle. The manager serves one message at a time per driver, so a driver
// needs no lock of its own; it may be used from any thread.
#pragma once

#include <cctype>

#include "platform/base/GdiTypes.h"

namespace plat {

enum class CodecMode { Compress, Decompress };

// Four-character codes of codecs compare without regard to case.
inline FOURCC foldFourcc(FOURCC f) {
    FOURCC out = 0;
    for (int i = 0; i < 4; ++i)
        out |= static_cast<FOURCC>(std::tolower(static_cast<unsigned char>((f >> (8 * i)) & 0xFF))) << (8 * i);
    return out;
}

class CodecDriver {
public:
    virtual ~CodecDriver() = default;
    // The answer to one message (see ICSendMessage in Codec.h). Destroying
    // the driver ends whatever work was begun.
    virtual LRESULT message(UINT msg, DWORD_PTR first, DWORD_PTR second) = 0;
};

}  // namespace plat
