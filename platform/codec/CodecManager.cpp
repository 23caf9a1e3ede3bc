/*
 * Hands out handles for open codecs and carries each message to the driver behind its handle.
 * Installing fills the list that opening searches; opening puts a driver in the table, sending
 * looks it up there, and closing or removing takes it out. One lock guards both list and table and
 * is held just for lookups and changes, while a second lock in each entry puts that driver's
 * messages in line.
 */
#include "platform/codec/CodecManager.h"

#include "platform/codec/Codec.h"
#include "platform/codec/M263Codec.h"

namespace plat {

namespace {

const CodecManager::Codec kBuiltIn[] = {
    {ICTYPE_VIDEO, FOURCC_M263, &M263Codec::available, &M263Codec::make},
};

}  // namespace

CodecManager& CodecManager::instance() {
    static CodecManager manager;
    return manager;
}

bool CodecManager::install(std::string* error) {
    // Every probe runs before the list is touched, so a failure leaves it as it was. The assign
    // below replaces the list, so a second install adds no duplicates.
    for (const Codec& c : kBuiltIn) {
        for (CodecMode mode : {CodecMode::Compress, CodecMode::Decompress}) {
            if (!c.available(mode, error)) return false;
        }
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_installed.assign(std::begin(kBuiltIn), std::end(kBuiltIn));
    return true;
}

void CodecManager::remove() {
    std::unordered_map<std::uintptr_t, std::shared_ptr<OpenCodec>> closing;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_installed.clear();
        closing.swap(m_open);
    }
    // The drivers end their work here, outside the table's lock.
}

HIC CodecManager::open(FOURCC type, FOURCC handler, UINT mode) {
    CodecMode m;
    switch (mode) {
        case ICMODE_COMPRESS:
        case ICMODE_FASTCOMPRESS: m = CodecMode::Compress; break;
        case ICMODE_DECOMPRESS:
        case ICMODE_FASTDECOMPRESS: m = CodecMode::Decompress; break;
        default: return nullptr;
    }
    // The factory is copied out under the lock but called after it, because making a driver may
    // load libraries and would hold up every other handle.
    std::unique_ptr<CodecDriver> (*make)(CodecMode) = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const Codec& c : m_installed) {
            if (foldFourcc(c.type) == foldFourcc(type) && foldFourcc(c.handler) == foldFourcc(handler)) {
                make = c.make;
                break;
            }
        }
    }
    if (!make) return nullptr;
    auto open = std::make_shared<OpenCodec>();
    open->driver = make(m);
    if (!open->driver) return nullptr;
    std::lock_guard<std::mutex> g(m_lock);
    // The first handle is 0x71000, the next 0x71004.
    const std::uintptr_t id = m_next;
    m_next += 4;
    m_open.emplace(id, std::move(open));
    return reinterpret_cast<HIC>(id);
}

std::shared_ptr<CodecManager::OpenCodec> CodecManager::find(HIC hic) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_open.find(reinterpret_cast<std::uintptr_t>(hic));
    return it == m_open.end() ? nullptr : it->second;
}

LRESULT CodecManager::send(HIC hic, UINT msg, DWORD_PTR first, DWORD_PTR second) {
    std::shared_ptr<OpenCodec> open = find(hic);
    if (!open) return ICERR_BADHANDLE;
    // Declared after open and so released before it: this mutex lies inside the entry, which is
    // freed if open holds the last reference.
    std::lock_guard<std::mutex> g(open->lock);
    return open->driver->message(msg, first, second);
}

LRESULT CodecManager::close(HIC hic) {
    std::shared_ptr<OpenCodec> open;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_open.find(reinterpret_cast<std::uintptr_t>(hic));
        if (it == m_open.end()) return ICERR_BADHANDLE;
        open = std::move(it->second);
        m_open.erase(it);
    }
    // The driver goes with the last reference: here, or in a send that is
    // still running on another thread.
    return ICERR_OK;
}

}  // namespace plat
