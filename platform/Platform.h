// The platform's one start-up. Start() takes the display backend the caller
// chose (OpenDisplayBackend() for the real screen, a MemoryBackend in
// tests), installs it in the window system and starts every platform module
// in order: the dialog class, the standard controls and the menu runner, the
// hosted-control window class, and the device services. Stop() ends them in
// reverse. Nothing else opens the display.
//
// UI thread only: the thread that calls Start() is the UI thread until
// Stop().
#pragma once

#include <memory>
#include <string>

#include "platform/display/Backend.h"

namespace plat {

// A service that joins the start-up. start answers false, with a reason,
// when the service cannot run; stop (may be null) undoes start. The list of
// modules is in Platform.cpp: a device service adds its entry there.
struct PlatformModule {
    const char* name;
    bool (*start)(std::string* error);
    void (*stop)();
};

// Starts the platform on `backend`. False, with "<module>: <reason>" in
// *error, when the backend is null or a module refuses; the modules already
// started are then stopped again and the backend is released. A second
// Start() stops the first one before it begins.
bool Start(std::unique_ptr<Backend> backend, std::string* error = nullptr);
// Destroys every window and timer, stops the modules in reverse order and
// releases the backend. Does nothing when the platform is not started.
void Stop();
bool IsStarted();

}  // namespace plat
