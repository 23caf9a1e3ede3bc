// The installable-codec calls: thin doors into the one CodecManager.
#include "platform/codec/Codec.h"

#include "platform/codec/CodecManager.h"

// The handle is a table key cast to a pointer type, so it must never be dereferenced.
HIC ICOpen(FOURCC fccType, FOURCC fccHandler, UINT mode) {
    return plat::CodecManager::instance().open(fccType, fccHandler, mode);
}

LRESULT ICSendMessage(HIC hic, UINT msg, DWORD_PTR first, DWORD_PTR second) {
    return plat::CodecManager::instance().send(hic, msg, first, second);
}

// Does not wait for a message still running on another thread.
LRESULT ICClose(HIC hic) { return plat::CodecManager::instance().close(hic); }

namespace plat {

// Repeating this is harmless: the list is replaced, not extended.
bool InstallCodecs(std::string* error) { return CodecManager::instance().install(error); }

void RemoveCodecs() { CodecManager::instance().remove(); }

}  // namespace plat
