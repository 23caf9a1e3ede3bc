// The "StatusStrip" window class: a few lines of what the devices are doing
// (the serial line, the camera, the last command sent, a notice), read from
// DeviceStatus, and a note of the window's own (SSM_SETNOTE). It looks at
// the board when the board says it changed, at most ten times a second, and
// while something it shows will expire; it repaints only when what it shows
// has changed. Each state carries a coloured mark: green working, amber held
// up, red failed, grey idle.
//
// It never takes the focus and is no tab stop: the dialog's keyboard
// handling goes past it. Its window text is the plain text it shows, one
// line each, for whoever needs to read it without pixels.
//
// UI thread only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"
#include "platform/status/DeviceStatus.h"

namespace plat {

class StatusStrip : public ControlBase {
public:
    static constexpr const char* kClassName = WC_STATUSSTRIP;
    static LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    explicit StatusStrip(HWND hwnd);

    // How long the last command stays shown.
    static constexpr int kCommandShownMs = 1000;
    static constexpr UINT kLookPeriodMs = 100;
    // Posted by the board's watcher.
    static constexpr UINT kBoardChanged = WM_USER + 0x61;

    enum class Mark { None, Working, Waiting, Failed, Idle };
    struct Line {
        std::string label;  // "Line", "Camera"...: the first column
        std::string text;
        Mark mark = Mark::None;
        // Where text carries a reason: the words before it (the state,
        // "refused"; a notice's "Picture not saved: "), which stand for the
        // whole where it does not fit. Empty for a name or a path.
        std::string head;
    };
    // What a snapshot shows at `now`, in the user-interface language, with
    // the window's note (shown before a device's fresh notice).
    static std::vector<Line> lines(const StatusSnapshot& s, DeviceStatus::Clock::time_point now,
                                   const std::string& note = {});
    // A line's text as it fits into `width` by `measure` (the width a text
    // takes): whole where it fits. A reason is never cut: where it does not
    // fit, the head is shown with "details: Devices…" (the Devices dialog
    // holds it whole). A name or a path is shortened in its middle, so
    // that its folder and its own name both stay.
    using Measure = std::function<int(const std::string&)>;
    static std::string fit(const Line& line, int width, const Measure& measure);

private:
    LRESULT handleOwn(UINT msg, WPARAM wp, LPARAM lp) override;
    void draw(HDC dc, const RECT& client) override;
    // Reads the board; invalidates when what is shown changes.
    void look();
    // A look is due: within kLookPeriodMs, with whatever else is due then.
    void lookSoon();

    std::vector<Line> m_lines;
    std::uint64_t m_generation = ~std::uint64_t{0};
    bool m_timed = false;  // something shown will expire
    bool m_timer = false;  // the look timer runs
    std::string m_note;
    std::uint64_t m_watch = 0;
    // Set by the board's watcher, cleared when the strip takes the post:
    // one post on its way, however often the board changes meanwhile.
    std::shared_ptr<std::atomic<bool>> m_posted = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace plat
