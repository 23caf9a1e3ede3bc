// "M263": H.263+ over libavcodec, loaded by the first open (ICOpen) on the
// thread that opens it. Compresses 24-bit BI_RGB pictures
// (bottom-up, rows padded to 4 bytes) with the h263p encoder after a
// libswscale conversion to its 4:2:0 input (I420 pictures are taken as
// they are), and decodes with the H.263
// decoder back to the same picture format. Picture sizes are those of
// M263_SIZE_STEP in Codec.h (multiples of 4 from 16 x 16 to 2048 x 1152),
// the same on both sides (no scaling).
// Not served: top-down pictures, other bit depths or colour tables, the
// quality and frame-size requests of ICCOMPRESS (the settings are fixed,
// see Codec.h), format proposals (ICM_*_GET_FORMAT), drawing and state.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/codec/Codec.h"
#include "platform/codec/CodecDriver.h"

namespace plat {

class M263Codec final : public CodecDriver {
public:
    // Loads nothing: false, with the reason, only once an open found
    // libavcodec missing or without the encoder or decoder a mode needs.
    static bool available(CodecMode mode, std::string* why);
    // Loads libavcodec (and libswscale) on first use. Null, with one line
    // on standard error for each reason, when they cannot be had or lack
    // what the mode needs.
    static std::unique_ptr<CodecDriver> make(CodecMode mode);

    explicit M263Codec(CodecMode mode);
    ~M263Codec() override;

    LRESULT message(UINT msg, DWORD_PTR first, DWORD_PTR second) override;

private:
    struct Session;

    LRESULT beginCompress(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
    LRESULT beginDecompress(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
    LRESULT compress(const ICCOMPRESS& c);
    LRESULT decompress(const ICDECOMPRESS& d);

    static inline std::mutex s_lock;
    static inline std::string s_missing;  // what opens found lacking

    CodecMode m_mode;
    std::unique_ptr<Session> m_session;  // between BEGIN and END
};

}  // namespace plat
