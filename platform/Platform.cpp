#include "platform/Platform.h"

#include <cstddef>
#include <iterator>

#include "platform/capture/Capture.h"
#include "platform/codec/Codec.h"
#include "platform/controls/Controls.h"
#include "platform/hosting/HostedControl.h"
#include "platform/serial/Serial.h"
#include "platform/status/DeviceStatus.h"
#include "platform/window/DialogManager.h"
#include "platform/window/WindowSystem.h"

namespace plat {

namespace {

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

bool Start(std::unique_ptr<Backend> backend, std::string* error) {
    Stop();
    if (!backend) {
        if (error) *error = "display: no backend";
        return false;
    }
    WindowSystem& ws = WindowSystem::instance();
    ws.setBackend(std::move(backend));
    g_running = true;
    for (const PlatformModule& m : kModules) {
        std::string why;
        if (m.start && !m.start(&why)) {
            if (error) *error = std::string(m.name) + ": " + why;
            Stop();
            return false;
        }
        ++g_started;
    }
    return true;
}

void Stop() {
    if (!g_running) return;
    WindowSystem& ws = WindowSystem::instance();
    ws.reset();  // windows go while the services they use still run
    stopModules(g_started);
    g_started = 0;
    ws.shutdown();
    // The next start names its devices afresh.
    DeviceStatus::instance().reset();
    g_running = false;
}

bool IsStarted() { return g_running; }

}  // namespace plat
