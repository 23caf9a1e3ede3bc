// For tests and benchmarks: the one start-up (Platform.h) on a display
// backend of their own, a MemoryBackend or a screen they opened themselves.
// The program never includes this.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/display/Backend.h"

namespace plat {

// Start() on `backend` instead of the screen. A null backend is refused
// ("cannot open the display: no backend").
bool StartOn(std::unique_ptr<Backend> backend, std::string* error = nullptr);
// The next Start() takes `backend` instead of opening the screen: for a
// test that runs the framework's entry (AfxWinMain) on it.
void HandInBackend(std::unique_ptr<Backend> backend);

}  // namespace plat
