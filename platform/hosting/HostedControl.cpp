/*
 * Creates controls from factories registered by class id and ties each object to its window.
 * CreateHostedControl looks up the factory, lets the new object create its window and then hands
 * it to the live map, which owns it until WM_NCDESTROY. All such windows share one window
 * procedure, which finds the object by handle and passes the message to its virtual windowProc.
 * The window class must be registered before a control is created.
 */
#include "platform/hosting/HostedControl.h"

#include <algorithm>
#include <map>

#include "platform/window/ControlHost.h"
#include "platform/window/WinApi.h"

namespace plat {

namespace {

constexpr const char* kHostClass = "PelmoraHostedControl";

// Makes ids comparable without regard to case: "{ab-1f}" becomes "{AB-1F}". The lambda takes
// unsigned char because toupper is undefined for negative char values.
std::string normalise(const std::string& id) {
    std::string s = id;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// A function-local static is built on first use, so registration works even from another file's
// static initialiser.
std::map<std::string, ControlFactory>& factories() {
    static std::map<std::string, ControlFactory> f;
    return f;
}

std::map<HWND, std::unique_ptr<HostedControl>>& live() {
    static std::map<HWND, std::unique_ptr<HostedControl>> m;
    return m;
}

// The object whose window is being created; its first messages arrive
// before Create has the handle.
HostedControl* g_creating = nullptr;

// The dialog manager's view of the registered control classes.
class RegisteredControls : public ControlHost {
public:
    bool provides(const std::string& classId) const override { return IsControlClassRegistered(classId); }
    HWND create(const std::string& classId, HWND parent, const RECT& rect, DWORD style, int id,
                const std::string& name) override {
        return CreateHostedControl(classId, parent, rect, style, id, name);
    }
    bool loadState(HWND control, const std::uint8_t* data, std::size_t size, std::string* error) override {
        HostedControl* c = HostedControlFromWindow(control);
        if (!c) {
            if (error) *error = "the window is no hosted control";
            return false;
        }
        return c->loadState(data, size, error);
    }
};

RegisteredControls g_registered;

}  // namespace

LRESULT HostedControl::hostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    HostedControl* self = HostedControlFromWindow(hwnd);
    // While CreateWindowExA runs, the handle is not yet in the live map; the object being created
    // adopts it here, so that windowProc already has a valid m_hwnd.
    if (!self && g_creating) {
        self = g_creating;
        self->m_hwnd = hwnd;
    }
    if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
    LRESULT r = self->windowProc(msg, wp, lp);
    // Erasing destroys the object, so this comes after windowProc has returned, and self must not
    // be used below.
    if (msg == WM_NCDESTROY) live().erase(hwnd);  // the control goes with its window
    return r;
}

LRESULT HostedControl::windowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // Asks for no keys, so the dialog keeps Tab, the arrows and Enter for its own navigation.
    if (msg == WM_GETDLGCODE) return 0;
    return DefWindowProcA(m_hwnd, msg, wp, lp);
}

HWND HostedControl::create(HWND parent, const RECT& rect, DWORD style, int id, const std::string& name) {
    g_creating = this;
    // A child window carries its id in the menu parameter. The cast to WORD keeps 16 bits, so id
    // -1 arrives as 65535.
    HWND hwnd = CreateWindowExA(0, kHostClass, name.c_str(), style | WS_CHILD, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent,
                                reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(static_cast<WORD>(id))), nullptr,
                                nullptr);
    g_creating = nullptr;
    m_hwnd = hwnd;
    // The live map gets the control only after create returns, so HostedControlFromWindow does not
    // find it yet inside onCreated.
    if (hwnd) onCreated();
    return hwnd;
}

bool RegisterHostedControlWindowClass() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostedControl::hostProc;
    wc.lpszClassName = kHostClass;
    wc.hbrBackground = COLOR_3DFACE + 1;
    return RegisterClassA(&wc) != FALSE;
}

void RegisterControlClass(const std::string& classId, ControlFactory factory) {
    // Registering an id again replaces its factory; controls already created stay as they are.
    factories()[normalise(classId)] = std::move(factory);
}

bool IsControlClassRegistered(const std::string& classId) { return factories().count(normalise(classId)) != 0; }

HWND CreateHostedControl(const std::string& classId, HWND parent, const RECT& rect, DWORD style, int id,
                         const std::string& name) {
    auto it = factories().find(normalise(classId));
    if (it == factories().end()) return nullptr;
    std::unique_ptr<HostedControl> control = it->second();
    if (!control) return nullptr;
    HWND hwnd = control->create(parent, rect, style, id, name);
    // On this path the unique_ptr still owns the control and destroys it.
    if (!hwnd) return nullptr;
    live()[hwnd] = std::move(control);
    return hwnd;
}

HostedControl* HostedControlFromWindow(HWND hwnd) {
    auto it = live().find(hwnd);
    return it == live().end() ? nullptr : it->second.get();
}

void EnableControlHosting(bool on) { SetControlHost(on ? &g_registered : nullptr); }
bool ControlHostingEnabled() { return CurrentControlHost() == &g_registered; }

}  // namespace plat
