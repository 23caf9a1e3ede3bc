// Control hosting: controls that a dialog template names by class id
// ("{...}") instead of a window class. A hosted control owns a child window,
// loads its persisted state from the dialog's initialisation data, answers
// property calls by dispatch id and raises events by dispatch id.
//
// UI thread only. A control object lives exactly as long as its window: the
// registry destroys it when the window is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/WinTypes.h"

#include "platform/hosting/Automation.h"

namespace plat {

constexpr UINT DISPATCH_METHOD = 1;
constexpr UINT DISPATCH_PROPERTYGET = 2;
constexpr UINT DISPATCH_PROPERTYPUT = 4;

// Why a control refused a call: its own error code and text, and the part
// of the program the refusal is about (a Part key of platform/tell/Tell.h,
// "line 1"; empty: the control's own business).
struct DispatchError {
    long code = 0;
    std::string description;
    std::string source;
};

class HostedControl {
public:
    virtual ~HostedControl() = default;

    // Creates the control's window as a child of parent. Null on failure.
    HWND create(HWND parent, const RECT& rect, DWORD style, int id, const std::string& name);
    HWND window() const { return m_hwnd; }

    // Persisted state from a dialog's initialisation data. False (with a
    // reason) when the stream is not the control's.
    virtual bool loadState(const std::uint8_t* data, std::size_t size, std::string* error) = 0;
    // A property read (DISPATCH_PROPERTYGET: result filled, no args) or write
    // (DISPATCH_PROPERTYPUT: one arg) or a method call. False, with *error,
    // when the control refuses; the result is then left VT_EMPTY.
    virtual bool invoke(long dispid, UINT kind, const VARIANT* args, UINT argCount, VARIANT* result,
                        DispatchError* error) = 0;

    // Where the control's events go (dispatch id of the event).
    void setEventSink(std::function<void(long dispid)> sink) { m_sink = std::move(sink); }

protected:
    void raiseEvent(long dispid) {
        if (m_sink) m_sink(dispid);
    }
    // The window's messages; default processing by default.
    virtual LRESULT windowProc(UINT msg, WPARAM wp, LPARAM lp);
    virtual void onCreated() {}

private:
    friend bool RegisterHostedControlWindowClass();
    static LRESULT hostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND m_hwnd = nullptr;
    std::function<void(long)> m_sink;
};

using ControlFactory = std::function<std::unique_ptr<HostedControl>()>;

// The window class every hosted control's window is made of (plat::Start
// registers it). False when the window system refuses it.
bool RegisterHostedControlWindowClass();

// Class ids compare without regard to case; braces are part of the id.
void RegisterControlClass(const std::string& classId, ControlFactory factory);
bool IsControlClassRegistered(const std::string& classId);
// Creates and takes ownership of the control; answers its window or null.
HWND CreateHostedControl(const std::string& classId, HWND parent, const RECT& rect, DWORD style, int id,
                         const std::string& name);
HostedControl* HostedControlFromWindow(HWND hwnd);

// Whether dialogs create hosted controls at all (the application turns it on).
void EnableControlHosting(bool on);
bool ControlHostingEnabled();

}  // namespace plat
