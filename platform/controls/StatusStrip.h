// The "StatusStrip" window class: a few lines of what the devices are doing
// (the serial line, the camera, the last command sent, a notice), read from
// DeviceStatus. It looks at the board ten times a second and repaints only
// when what it shows has changed. Each state carries a coloured mark: green
// working, amber held up, red failed, grey idle.
//
// It never takes the focus and is no tab stop: the dialog's keyboard
// handling goes past it. Its window text is the plain text it shows, one
// line each, for whoever needs to read it without pixels.
//
// UI thread only.
#pragma once

#include <functional>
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
    // What a snapshot shows at `now`, in the user-interface language.
    static std::vector<Line> lines(const StatusSnapshot& s, DeviceStatus::Clock::time_point now);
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

    std::vector<Line> m_lines;
    std::uint64_t m_generation = ~std::uint64_t{0};
    bool m_timed = false;  // something shown will expire
};

}  // namespace plat
