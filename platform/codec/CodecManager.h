// The table of open codec handles and the list of installed codecs.
// Handle values come from a counter and are never reused, so a closed or
// foreign handle finds nothing instead of another codec.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/codec/CodecDriver.h"

namespace plat {

class CodecManager {
public:
    // The one process-wide manager. Every method may be called from any thread.
    static CodecManager& instance();

    // Installs the built-in codecs. False, with the reason, when a library
    // lacks what one of them needs; nothing is installed then.
    bool install(std::string* error);
    // Closes every handle still open (its driver ends its work) and
    // uninstalls the codecs.
    void remove();

    // Null when no installed codec has that type and handler (compared
    // without regard to case), or the mode is unknown.
    HIC open(FOURCC type, FOURCC handler, UINT mode);
    // ICERR_BADHANDLE for a handle not in the table; otherwise the driver's
    // answer. Messages to one handle are served one at a time.
    LRESULT send(HIC hic, UINT msg, DWORD_PTR first, DWORD_PTR second);
    // Removes the handle; the driver ends its work once the last message in
    // flight on it has returned.
    LRESULT close(HIC hic);

    struct Codec {
        FOURCC type;
        FOURCC handler;
        bool (*available)(CodecMode, std::string* why);
        std::unique_ptr<CodecDriver> (*make)(CodecMode);
    };

private:
    struct OpenCodec {
        std::mutex lock;
        std::unique_ptr<CodecDriver> driver;
    };
    std::shared_ptr<OpenCodec> find(HIC hic);

    std::mutex m_lock;
    std::vector<Codec> m_installed;
    std::unordered_map<std::uintptr_t, std::shared_ptr<OpenCodec>> m_open;
    std::uintptr_t m_next = 0x71000;
};

}  // namespace plat
