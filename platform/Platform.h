// The platform's one start-up. Start() runs the module table in order:
// broken pipes ignored, the stop signals caught, the settings file read
// (and what is wrong with it told), the display backend opened
// (the screen DISPLAY names, or in tests the one handed in through
// PlatformTesting.h) and installed in the window system, then the dialog
// class, the standard controls and the menu runner, the hosted-control
// window class, and the device services. Stop() ends them in reverse.
// Nothing else opens the display.
//
// UI thread only: the thread that calls Start() is the UI thread until
// Stop().
#pragma once

#include <string>

namespace plat {

// A service that joins the start-up. start answers false, with a reason,
// when the service cannot run; stop (may be null) undoes start. The list of
// modules is in Platform.cpp: a device service adds its entry there.
struct PlatformModule {
    const char* name;
    bool (*start)(std::string* error);
    void (*stop)();
};

// Starts the platform. False, with one sentence in *error ("cannot open the
// display: <reason>", or "the platform did not start: <module>: <reason>"),
// when a module refuses; the modules already started are then stopped
// again. A second Start() stops the first one before it begins.
//
// While it runs, SIGINT, SIGTERM and SIGHUP end the loops as Cancel ends
// them, and so does the display's loss (StopSignals.h says how; requested()
// gives the exit status), and a write to a pipe whose reader is gone fails
// with EPIPE instead of ending the process, which it does for the rest of
// the process.
bool Start(std::string* error = nullptr);
// Destroys every window and timer, stops the modules in reverse order
// (the stop signals last of all, after the display is released). Does
// nothing when the platform is not started.
void Stop();
bool IsStarted();

}  // namespace plat
