// Implements the loader of FfmpegLibrary.h: one record per library (its
// file, the version its headers state, the functions resolved from it),
// loaded in dependency order. Does not: unload, retry a library that failed
// (but for lack of descriptors or memory), or look for libraries anywhere
// the dynamic loader would not.
#include "platform/ffmpeg/FfmpegLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/tell/Tell.h"

namespace plat::ffmpeg {

namespace {

enum class Lib { Avutil, Swscale, Avcodec, Avformat, Avdevice, Avfilter, Count };

struct Symbol {
    const char* name;
    void** slot;
};

// Written under g_lock, once per library; read after a Load that saw the
// library loaded (which took the lock), so every reader is ordered after
// the write.
Api g_api;
std::mutex g_lock;
std::atomic<LoadObserver> g_observer{nullptr};

#define PELMORA_FFMPEG_SYMBOL(name) Symbol{#name, reinterpret_cast<void**>(&g_api.name)},
const Symbol kAvutilSymbols[] = {PELMORA_AVUTIL_SYMBOLS(PELMORA_FFMPEG_SYMBOL)};
const Symbol kSwscaleSymbols[] = {PELMORA_SWSCALE_SYMBOLS(PELMORA_FFMPEG_SYMBOL)};
const Symbol kAvcodecSymbols[] = {PELMORA_AVCODEC_SYMBOLS(PELMORA_FFMPEG_SYMBOL)};
const Symbol kAvformatSymbols[] = {PELMORA_AVFORMAT_SYMBOLS(PELMORA_FFMPEG_SYMBOL)};
const Symbol kAvdeviceSymbols[] = {PELMORA_AVDEVICE_SYMBOLS(PELMORA_FFMPEG_SYMBOL)};
const Symbol kAvfilterSymbols[] = {PELMORA_AVFILTER_SYMBOLS(PELMORA_FFMPEG_SYMBOL)};
#undef PELMORA_FFMPEG_SYMBOL

struct Library {
    const char* soname;
    const char* package;    // the Debian package that brings it
    unsigned built;         // the version the headers state
    const Symbol* symbols;  // the version call first
    std::size_t count;
    // Filled by the first attempt.
    bool tried = false;
    bool ok = false;
    std::string error;
};

#define PELMORA_DEBIAN_PACKAGE(name, major) "lib" name AV_STRINGIFY(major)
// Laid out as the table below it reads.
// clang-format off
#define PELMORA_LIBRARY(soname, name, major, version, symbols) \
    Library { soname, PELMORA_DEBIAN_PACKAGE(name, major), version, symbols, sizeof symbols / sizeof symbols[0], \
              false, false, {} }
// clang-format on

Library g_libs[] = {
    PELMORA_LIBRARY(PELMORA_AVUTIL_SONAME, "avutil", LIBAVUTIL_VERSION_MAJOR, LIBAVUTIL_VERSION_INT, kAvutilSymbols),
    PELMORA_LIBRARY(PELMORA_SWSCALE_SONAME, "swscale", LIBSWSCALE_VERSION_MAJOR, LIBSWSCALE_VERSION_INT,
                    kSwscaleSymbols),
    PELMORA_LIBRARY(PELMORA_AVCODEC_SONAME, "avcodec", LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_INT,
                    kAvcodecSymbols),
    PELMORA_LIBRARY(PELMORA_AVFORMAT_SONAME, "avformat", LIBAVFORMAT_VERSION_MAJOR, LIBAVFORMAT_VERSION_INT,
                    kAvformatSymbols),
    PELMORA_LIBRARY(PELMORA_AVDEVICE_SONAME, "avdevice", LIBAVDEVICE_VERSION_MAJOR, LIBAVDEVICE_VERSION_INT,
                    kAvdeviceSymbols),
    PELMORA_LIBRARY(PELMORA_AVFILTER_SONAME, "avfilter", LIBAVFILTER_VERSION_MAJOR, LIBAVFILTER_VERSION_INT,
                    kAvfilterSymbols),
};
static_assert(sizeof g_libs / sizeof g_libs[0] == static_cast<std::size_t>(Lib::Count), "one record per library");

std::string versionText(unsigned v) {
    return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
           std::to_string(AV_VERSION_MICRO(v));
}

// Opens one library and resolves its functions; on failure the reason is
// kept for every later caller.
bool open(Library& lib) {
    if (lib.tried) return lib.ok;
    lib.tried = true;
    const std::string cure =
        " — install " + std::string(lib.package) + " (FFmpeg); only the camera and the codec need it";
    void* handle = ::dlopen(lib.soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* said = ::dlerror();
        const std::string why = said ? said : "unknown reason";
        // A library that is there but could not be had for lack of
        // descriptors or memory is no missing package; it may load later.
        Shortage s = ShortageIn(why);
        if (!s) s = ShortageNow();
        if (s) {
            lib.tried = false;
            lib.error = std::string("cannot load ") + lib.soname + " (" + why + "): " + s.words + " — " + s.cure;
            return false;
        }
        lib.error = std::string("cannot load ") + lib.soname + " (" + why + ")" + cure;
        return false;
    }
    // The version call comes first, and is checked before anything else
    // is taken from a library that may not be the one the headers describe.
    const Symbol& version = lib.symbols[0];
    auto versionOf = reinterpret_cast<unsigned (*)()>(::dlsym(handle, version.name));
    if (!versionOf) {
        lib.error = std::string(lib.soname) + " is no FFmpeg library (it has no " + version.name + ")" + cure;
        return false;
    }
    const unsigned v = versionOf();
    if (AV_VERSION_MAJOR(v) != AV_VERSION_MAJOR(lib.built)) {
        lib.error = std::string(lib.soname) + " is version " + versionText(v) + ", not the " + versionText(lib.built) +
                    " Pelmora was built for" + cure;
        return false;
    }
    if (AV_VERSION_MINOR(v) < AV_VERSION_MINOR(lib.built)) {
        lib.error = std::string(lib.soname) + " is version " + versionText(v) + ", older than the " +
                    versionText(lib.built) + " Pelmora was built for" + cure;
        return false;
    }
    for (std::size_t i = 0; i < lib.count; ++i) {
        void* p = ::dlsym(handle, lib.symbols[i].name);
        if (!p) {
            lib.error = std::string(lib.soname) + " " + versionText(v) + " lacks " + lib.symbols[i].name + cure;
            for (std::size_t j = 0; j < i; ++j) *lib.symbols[j].slot = nullptr;
            return false;
        }
        *lib.symbols[i].slot = p;
    }
    // The handle is never closed: the table points into the library.
    lib.ok = true;
    return true;
}

// The libraries of a use, in the order they build on each other.
struct Needs {
    Lib libs[5];
    int count;
};

Needs librariesOf(Use use) {
    switch (use) {
        case Use::Codec: return {{Lib::Avutil, Lib::Swscale, Lib::Avcodec}, 3};
        case Use::Device: return {{Lib::Avutil, Lib::Swscale, Lib::Avcodec, Lib::Avformat, Lib::Avdevice}, 5};
        case Use::FilterGraph: return {{Lib::Avutil, Lib::Swscale, Lib::Avfilter}, 3};
        case Use::Container:
        case Use::Network: return {{Lib::Avutil, Lib::Swscale, Lib::Avcodec, Lib::Avformat}, 4};
    }
    return {{}, 0};
}

// What a library needs once, right after it is loaded.
void setUp(Lib lib) {
    switch (lib) {
        case Lib::Avutil:
            // Failures reach the operator as one line of ours naming the
            // device; FFmpeg's own chatter would bury it.
            g_api.av_log_set_level(AV_LOG_QUIET);
            break;
        case Lib::Avcodec:
#if PELMORA_AVCODEC_NEEDS_REGISTER_ALL
            g_api.avcodec_register_all();
#endif
            break;
        case Lib::Avformat:
#if PELMORA_AVFORMAT_NEEDS_REGISTER_ALL
            g_api.av_register_all();
#endif
            break;
        case Lib::Avdevice: g_api.avdevice_register_all(); break;
        case Lib::Avfilter:
#if PELMORA_AVFILTER_NEEDS_REGISTER_ALL
            g_api.avfilter_register_all();
#endif
            break;
        default: break;
    }
}

}  // namespace

const Api* Load(Use use, std::string* error) {
    if (LoadObserver observe = g_observer.load()) observe(use);
    std::lock_guard<std::mutex> g(g_lock);
    const Needs needs = librariesOf(use);
    for (int i = 0; i < needs.count; ++i) {
        const Lib l = needs.libs[i];
        Library& lib = g_libs[static_cast<int>(l)];
        const bool fresh = !lib.tried;
        if (!open(lib)) {
            if (error) *error = lib.error;
            return nullptr;
        }
        if (fresh) setUp(l);
    }
    return &g_api;
}

const Api& Loaded() { return g_api; }

void SetLoadObserver(LoadObserver observer) { g_observer.store(observer); }

bool AnyLoaded() {
    bool found = false;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const char* base = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            base = base ? base + 1 : info->dlpi_name;
            static const char* const kNames[] = {"libavutil.",   "libavcodec.", "libavformat.",   "libavdevice.",
                                                 "libavfilter.", "libswscale.", "libswresample.", "libpostproc."};
            bool ffmpeg = false;
            for (const char* n : kNames) ffmpeg = ffmpeg || (base && std::strncmp(base, n, std::strlen(n)) == 0);
            if (ffmpeg) {
                *static_cast<bool*>(data) = true;
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}

std::string ErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (!g_api.av_strerror || g_api.av_strerror(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
    return buf;
}

}  // namespace plat::ffmpeg
