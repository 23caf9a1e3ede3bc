// Global memory blocks: handles to zero-filled heap blocks with a lock count.
// Blocks never move, so a lock answers the same address every time.
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/window/WinApi.h"

namespace {

struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    int locks = 0;
};

struct Heap {
    std::mutex lock;
    std::map<std::uintptr_t, Block> blocks;
    // Steps by 8 for each block and is not wound back on a free: 0x40000, then 0x40008. A stale
    // handle thus finds no entry rather than a newer block.
    std::uintptr_t next = 0x40000;
};

Heap& heap() {
    static Heap h;
    return h;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
    Block b;
    // Every block is zero-filled: the cost is small and no caller can read
    // another block's leftovers.
    b.bytes.reset(new (std::nothrow) std::uint8_t[bytes ? bytes : 1]());
    if (!b.bytes) return nullptr;
    // The asked size, so a zero-byte block reports 0 although one byte backs it and its lock still
    // gives a real address.
    b.size = bytes;
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    std::uintptr_t id = h.next;
    h.next += 8;
    h.blocks.emplace(id, std::move(b));
    return reinterpret_cast<HGLOBAL>(id);
}

LPVOID GlobalLock(HGLOBAL mem) {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    auto it = h.blocks.find(reinterpret_cast<std::uintptr_t>(mem));
    if (it == h.blocks.end()) return nullptr;
    ++it->second.locks;
    return it->second.bytes.get();
}

// TRUE while locks remain: after two locks the first unlock answers TRUE, the second FALSE. A
// further one also answers FALSE and leaves the count at 0.
BOOL GlobalUnlock(HGLOBAL mem) {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    auto it = h.blocks.find(reinterpret_cast<std::uintptr_t>(mem));
    if (it == h.blocks.end() || it->second.locks == 0) return FALSE;
    return --it->second.locks > 0 ? TRUE : FALSE;
}

// The entry owns the bytes, so erasing it ends every address GlobalLock gave for this handle,
// whatever the lock count. Null tells success; an unknown handle comes back unchanged.
HGLOBAL GlobalFree(HGLOBAL mem) {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    return h.blocks.erase(reinterpret_cast<std::uintptr_t>(mem)) ? nullptr : mem;
}

std::size_t GlobalSize(HGLOBAL mem) {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    auto it = h.blocks.find(reinterpret_cast<std::uintptr_t>(mem));
    return it == h.blocks.end() ? 0 : it->second.size;
}

// Searches the blocks one by one and matches only a start address, not one inside a block.
HGLOBAL GlobalHandle(LPCVOID address) {
    if (address == nullptr) return nullptr;
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    for (const auto& [id, block] : h.blocks)
        if (block.bytes.get() == address) return reinterpret_cast<HGLOBAL>(id);
    return nullptr;
}

std::size_t plat::GlobalBlockCount() {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    return h.blocks.size();
}
