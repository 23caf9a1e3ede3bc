/*
 * Tries the SDL backend alone, with no fallback; reason may be null and is left untouched on
 * success.
 */
#include <string>

#include "platform/display/Backend.h"
#include "platform/display/sdl/SdlBackend.h"

namespace plat {

std::unique_ptr<Backend> OpenDisplayBackend(std::string* reason) {
    std::string why;
    if (auto backend = SdlBackend::open(&why)) return backend;
    if (reason) *reason = why;
    return nullptr;
}

}  // namespace plat
