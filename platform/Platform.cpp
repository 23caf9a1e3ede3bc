#include "platform/Platform.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <system_error>

#include "platform/PlatformTesting.h"
#include "platform/capture/Capture.h"
#include "platform/codec/Codec.h"
#include "platform/controls/Controls.h"
#include "platform/display/Backend.h"
#include "platform/gdi/Gdi.h"
#include "platform/hosting/HostedControl.h"
#include "platform/serial/Serial.h"
#include "platform/setup/SettingsAtStart.h"
#include "platform/signal/StopSignals.h"
#include "platform/status/DeviceStatus.h"
#include "platform/tell/Tell.h"
#include "platform/window/WinApi.h"
#include "platform/window/WindowServices.h"

namespace plat {

namespace {

// Before the display connection: a write to a dead X server must fail into
// the lost-display report rather than kill the process unheard. Not undone:
// the failure summary written at exit must not kill it either.
bool startBrokenPipes(std::string*) {
    IgnoreBrokenPipes();
    return true;
}

// Alive until the teardown is over (stopped last): a stop signal ends the
// run in order, and only the same signal once more ends a teardown that
// hangs. Without them the run goes on, and says so.
std::unique_ptr<StopSignals> g_stopSignals;

bool startStopSignals(std::string*) {
    g_stopSignals = std::make_unique<StopSignals>([] { ::PostMessageA(nullptr, WM_NULL, 0, 0); });
    if (!g_stopSignals->ok()) {
        // Its thread could not start: what ran out, when that was it.
        const std::string why = g_stopSignals->error();
        const Shortage s = why.find(std::strerror(EAGAIN)) != std::string::npos
                               ? ThreadShortage(std::system_error(EAGAIN, std::generic_category()))
                               : Shortage{};
        Tell(Part::program(), Severity::Warning, s ? why + ": " + s.words : why, s.cure);
    }
    return true;
}

void stopStopSignals() { g_stopSignals.reset(); }

// The display's toolkit asks libdbus for the session bus as it starts. In
// a session without one (a bare X server, a kiosk, a service), libdbus
// launches a bus of its own for the display (dbus-launch --autolaunch) and
// waits for that with no bound: the launch has been seen to hang the start
// for good, before any window. With no bus named, the address set here
// names none, so the toolkit finds no bus at once and does without it. A
// session's own bus is never touched. Set before any thread runs.
bool startSessionBus(std::string*) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    return true;
}

// The first paint's font is looked up while the display connects; no
// thread of the lookup outlives the platform.
bool startFonts(std::string*) {
    BeginFontLookup();
    return true;
}

// The backend a test handed in for the next start, else the screen.
std::unique_ptr<Backend> g_handedIn;

bool startDisplay(std::string* error) {
    std::unique_ptr<Backend> backend = std::move(g_handedIn);
    std::string why;
    if (!backend) backend = OpenDisplayBackend(&why);
    if (!backend) {
        // The toolkit's words hide a process that ran out of descriptors
        // or memory ("x11 not available").
        Shortage s = ShortageIn(why);
        if (!s) s = ShortageNow();
        if (s) why += ": " + s.words + " — " + s.cure;
        if (error) *error = why;
        return false;
    }
    SetWindowBackend(std::move(backend));
    return true;
}

// The null backend again; the windows went before the modules stopped.
void stopDisplay() { ShutdownWindows(); }

bool startWindowClasses(std::string*) {
    RegisterDialogClass();
    RegisterStandardControls();
    InstallMenuRunner();
    return true;
}

void stopWindowClasses() { ForgetMissingControls(); }

bool startHosting(std::string* error) {
    if (RegisterHostedControlWindowClass()) return true;
    if (error) *error = "the hosted-control window class could not be registered";
    return false;
}

void stopHosting() { EnableControlHosting(false); }

bool startCapture(std::string*) {
    RegisterCaptureWindowClass();
    return true;
}

bool startSerial(std::string*) {
    RegisterCommControl();
    return true;
}

// Start-up order; Stop() walks it backwards. A service that needs the
// window system or control hosting comes after them.
const PlatformModule kModules[] = {
    {"session bus", startSessionBus, nullptr},
    {"broken pipes", startBrokenPipes, nullptr},
    {"stop signals", startStopSignals, stopStopSignals},
    {"settings", StartSettings, StopSettings},
    {"fonts", startFonts, EndFontLookup},
    {"display", startDisplay, stopDisplay},
    {"window classes", startWindowClasses, stopWindowClasses},
    {"control hosting", startHosting, stopHosting},
    {"codec manager (M263)", InstallCodecs, RemoveCodecs},
    {"capture", startCapture, nullptr},
    {"serial", startSerial, nullptr},
};

std::size_t g_started = 0;  // modules of kModules running
bool g_running = false;

void stopModules(std::size_t count) {
    while (count > 0) {
        const PlatformModule& m = kModules[--count];
        if (m.stop) m.stop();
    }
}

}  // namespace

bool Start(std::string* error) {
    Stop();
    // Each start names its devices afresh.
    DeviceStatus::instance().reset();
    g_running = true;
    for (const PlatformModule& m : kModules) {
        std::string why;
        if (m.start && !m.start(&why)) {
            if (error) {
                const bool display = m.start == startDisplay;
                *error = display ? "cannot open the display: " + why
                                 : "the platform did not start: " + std::string(m.name) + ": " + why;
            }
            Stop();
            return false;
        }
        ++g_started;
    }
    return true;
}

void Stop() {
    if (!g_running) return;
    ResetWindows();  // windows go while the services they use still run
    stopModules(g_started);
    g_started = 0;
    DeviceStatus::instance().reset();
    g_running = false;
}

bool IsStarted() { return g_running; }

bool StartOn(std::unique_ptr<Backend> backend, std::string* error) {
    if (!backend) {
        Stop();
        if (error) *error = "cannot open the display: no backend";
        return false;
    }
    HandInBackend(std::move(backend));
    return Start(error);
}

void HandInBackend(std::unique_ptr<Backend> backend) { g_handedIn = std::move(backend); }

}  // namespace plat
