#include <cstdio>
#include <string>

#include "platform/display/Backend.h"
#include "platform/display/sdl/SdlBackend.h"

namespace plat {

std::unique_ptr<Backend> CreateDefaultBackend() {
    std::string reason;
    if (auto backend = SdlBackend::open(&reason)) return backend;
    std::fprintf(stderr, "pelmora: no display: %s (set DISPLAY)\n", reason.c_str());
    return nullptr;
}

}  // namespace plat
