#include "platform/controls/StatusStrip.h"

#include <algorithm>
#include <cstdio>

#include "platform/controls/ControlInstances.h"
#include "platform/gdi/Gdi.h"
#include "platform/tell/Tell.h"
#include "platform/text/Escape.h"

namespace plat {

namespace {

// The strip's words, from the table in the language of the moment.
struct Words {
    const char* line;
    const char* camera;
    const char* sent;
    const char* none;            // nothing known
    const char* lineStates[10];  // by LineState
    const char* sending;
    const char* cameraStates[7];  // by CameraState
    const char* saturated;        // with the count of refused pushes
    const char* held;             // with the count of bytes waiting
    const char* live;             // with the picture rate
    const char* mouse;
    const char* key;
    const char* gamepad;
    const char* gamepadButton;
    const char* colon;      // between a state and its reason
    const char* recording;  // with minutes, seconds and the frames dropped
};

Words words() {
    return Words{
        Say(Word::LineLabel),
        Say(Word::CameraLabel),
        Say(Word::SentLabel),
        Say(Word::NothingKnown),
        {Say(Word::LineNotOpened), Say(Word::LineOpen), Say(Word::LineSaturated), Say(Word::LineLost),
         Say(Word::LineRefused), Say(Word::LineOpenAgain), Say(Word::LineHeld), Say(Word::LineNotChosen),
         Say(Word::LineNone), Say(Word::LineSwitching)},
        Say(Word::LineSending),
        {Say(Word::CameraNone), Say(Word::CameraConnecting), Say(Word::CameraLive), Say(Word::CameraStalled),
         Say(Word::CameraEnded), Say(Word::CameraRefused), Say(Word::CameraNotChosen)},
        Say(Word::SaturatedCount),
        Say(Word::HeldCount),
        Say(Word::LiveRate),
        Say(Word::ByMouse),
        Say(Word::ByKey),
        Say(Word::ByGamepad),
        Say(Word::ByGamepadButton),
        Say(Word::ReasonColon),
        Say(Word::RecordingTime),
    };
}

StatusStrip::Mark markOf(LineState s) {
    switch (s) {
        case LineState::Open:
        case LineState::OpenAgain: return StatusStrip::Mark::Working;
        case LineState::Saturated:
        case LineState::Held:
        case LineState::Switching: return StatusStrip::Mark::Waiting;
        case LineState::Lost:
        case LineState::Refused: return StatusStrip::Mark::Failed;
        case LineState::NotOpened:
        case LineState::NotChosen:
        case LineState::None: break;
    }
    return StatusStrip::Mark::Idle;
}

StatusStrip::Mark markOf(CameraState s) {
    switch (s) {
        case CameraState::Live: return StatusStrip::Mark::Working;
        case CameraState::Connecting:
        case CameraState::Stalled: return StatusStrip::Mark::Waiting;
        case CameraState::Refused: return StatusStrip::Mark::Failed;
        case CameraState::None:
        case CameraState::Ended:
        case CameraState::NotChosen: break;
    }
    return StatusStrip::Mark::Idle;
}

std::string withReason(const char* state, const std::string& reason, const Words& w) {
    return reason.empty() ? std::string(state) : std::string(state) + w.colon + Escaped(reason);
}

StatusStrip::Mark markOf(Severity s) {
    switch (s) {
        case Severity::Error: return StatusStrip::Mark::Failed;
        case Severity::Warning: return StatusStrip::Mark::Waiting;
        case Severity::Info:
        case Severity::Good: break;
    }
    return StatusStrip::Mark::Working;
}

const char* sourceText(CommandSource s, const Words& w) {
    switch (s) {
        case CommandSource::Mouse: return w.mouse;
        case CommandSource::Gamepad: return w.gamepad;
        case CommandSource::GamepadButton: return w.gamepadButton;
        case CommandSource::Key: break;
    }
    return w.key;
}

// The command as the operator reads it: the direction of a push, or the
// byte's character (control codes by name), and who sent it.
std::string commandText(const SentCommand& c, const Words& w) {
    const char b = static_cast<char>(c.byte);
    const std::string by = std::string(" (") + sourceText(c.source, w) + ")";
    if (c.push()) {
        const char* arrow = b == 'R' ? "→" : b == 'F' ? "←" : b == 'H' ? "↑" : b == 'L' ? "↓" : "";
        return std::string(arrow) + " " + b + by;
    }
    std::string shown;
    auto named = [&](Word name) { shown = std::string(Say(name)) + " (" + std::to_string(c.byte) + ")"; };
    switch (c.byte) {
        case 8: named(Word::KeyBackspace); break;
        case 9: named(Word::KeyTab); break;
        case 13: named(Word::KeyEnter); break;
        case 16: named(Word::KeyShift); break;
        case 17: named(Word::KeyCtrl); break;
        case 27: named(Word::KeyEsc); break;
        case 32: named(Word::KeySpace); break;
        default:
            if (c.byte > 32 && c.byte < 127) {
                shown = std::string("'") + b + "'";
            } else {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", c.byte);
                shown = code;
            }
    }
    return shown + by;
}

constexpr COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

COLORREF markColour(StatusStrip::Mark m) {
    switch (m) {
        case StatusStrip::Mark::Working: return Rgb(0x00, 0xA0, 0x00);
        case StatusStrip::Mark::Waiting: return Rgb(0xE0, 0xA0, 0x00);
        case StatusStrip::Mark::Failed: return Rgb(0xD0, 0x00, 0x00);
        case StatusStrip::Mark::Idle: return Rgb(0x80, 0x80, 0x80);
        // draw skips rows with no mark before asking for a colour.
        case StatusStrip::Mark::None: break;
    }
    return 0;
}

int textWidth(HDC dc, const std::string& s) {
    SIZE sz{0, 0};
    if (!s.empty()) GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &sz);
    return sz.cx;
}

// Starts of the UTF-8 characters of s.
std::vector<std::size_t> charStarts(const std::string& s) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
    return out;
}

}  // namespace

std::vector<StatusStrip::Line> StatusStrip::lines(const StatusSnapshot& s, DeviceStatus::Clock::time_point now,
                                                  const std::string& note) {
    const Words w = words();
    std::vector<Line> out;

    if (s.line.known) {
        std::string where = s.line.path.empty() ? std::string(w.none) : Escaped(s.line.path);
        if (!s.line.target.empty() && s.line.target != s.line.path) where += " → " + Escaped(s.line.target);
        out.push_back({w.line, where, Mark::None, {}});
        std::string state, head;
        if (s.line.state == LineState::Saturated || s.line.state == LineState::Held) {
            const bool held = s.line.state == LineState::Held;
            char buf[96];
            std::snprintf(buf, sizeof buf, held ? w.held : w.saturated,
                          static_cast<unsigned long long>(held ? s.line.bytesWaiting : s.line.refusedPushes));
            state = buf;
        } else if (s.line.state == LineState::Open && now < s.line.sendingUntil) {
            state = w.sending;
        } else {
            state = withReason(w.lineStates[static_cast<int>(s.line.state)], s.line.reason, w);
            if (!s.line.reason.empty()) head = w.lineStates[static_cast<int>(s.line.state)];
        }
        // The settings while the line is usable; a failure's reason needs the room.
        const bool usable = s.line.state != LineState::Lost && s.line.state != LineState::Refused &&
                            s.line.state != LineState::NotChosen && s.line.state != LineState::None;
        if (usable && !s.line.settings.empty()) state += "  " + s.line.settings;
        out.push_back({"", state, markOf(s.line.state), head});
    } else {
        out.push_back({w.line, w.none, Mark::None, {}});
        out.push_back({"", "", Mark::None, {}});
    }

    if (s.camera.known) {
        const std::string source = s.camera.source.empty() ? std::string(w.none) : Escaped(s.camera.source);
        out.push_back({w.camera, source, Mark::None, {}});
        std::string state, head;
        // A picture that stands still is no live one, whatever rate it had
        // while it moved: shown as stalled until the driver says more.
        const bool still = s.camera.still(now);
        if (still) {
            state = w.cameraStates[static_cast<int>(CameraState::Stalled)];
        } else if (s.camera.state == CameraState::Live && s.camera.picturesPerSecond > 0) {
            char buf[96];
            std::snprintf(buf, sizeof buf, w.live, s.camera.picturesPerSecond);
            state = buf;
        } else {
            state = withReason(w.cameraStates[static_cast<int>(s.camera.state)], s.camera.reason, w);
            if (!s.camera.reason.empty()) head = w.cameraStates[static_cast<int>(s.camera.state)];
        }
        out.push_back({"", state, markOf(still ? CameraState::Stalled : s.camera.state), head});
    } else {
        out.push_back({w.camera, w.none, Mark::None, {}});
        out.push_back({"", "", Mark::None, {}});
    }

    const bool recent = s.last.any && now - s.last.at < std::chrono::milliseconds(kCommandShownMs);
    out.push_back({w.sent, recent ? commandText(s.last, w) : "", Mark::None, {}});

    // The window's note first: it says how the window itself stands (steering
    // paused) and how to change that, and lasts until it does. Then a fresh
    // notice, and the recording's state while there is neither.
    const bool noticed = !s.notice.text.empty() && now < s.notice.until;
    if (!note.empty()) {
        out.push_back({"", note, Mark::Waiting, {}});
    } else if (noticed) {
        // A notice of no word of the table stands by what it is about: its
        // words up to the first colon ("serial port 1 (/dev/ttyUSB0)").
        const std::string text = Escaped(s.notice.text);
        std::string head = s.notice.head;
        if (head.empty()) head = text.substr(0, std::min(text.find(": "), text.size()));
        out.push_back({"", text, markOf(s.notice.severity), head});
    } else if (s.recording.on) {
        char buf[96];
        std::snprintf(buf, sizeof buf, w.recording, s.recording.seconds / 60, s.recording.seconds % 60,
                      static_cast<unsigned long long>(s.recording.dropped));
        out.push_back({"", buf, Mark::Failed, {}});
    } else {
        out.push_back({"", "", Mark::None, {}});
    }
    return out;
}

std::string StatusStrip::fit(const Line& line, int width, const Measure& measure) {
    const std::string& s = line.text;
    if (measure(s) <= width) return s;
    const std::vector<std::size_t> starts = charStarts(s);
    if (line.head.empty()) {
        // A name or a path: its beginning and its end around "...".
        std::size_t keep = starts.size();
        while (keep > 1) {
            --keep;
            const std::size_t head = (keep + 1) / 2, tail = keep - head;
            const std::string t = s.substr(0, starts[head]) + "..." + s.substr(starts[starts.size() - tail]);
            if (measure(t) <= width) return t;
        }
        return "...";
    }
    // The head with the pointer to the dialog; the head alone; at the last,
    // the head's first words that fit.
    std::string head = line.head;
    const std::string colon = Say(Word::ReasonColon);
    auto endsWith = [&](const std::string& tail) {
        return head.size() >= tail.size() && head.compare(head.size() - tail.size(), tail.size(), tail) == 0;
    };
    const bool endsInColon = endsWith(": ") || endsWith(":") || endsWith("：");
    const std::string pointed = head + (endsInColon ? "" : colon) + Say(Word::DetailsInDevices);
    if (measure(pointed) <= width) return pointed;
    while (!head.empty() && (head.back() == ' ' || head.back() == ':')) head.pop_back();
    if (endsWith("：")) head.resize(head.size() - std::string("：").size());
    if (measure(head) <= width) return head;
    for (std::size_t space = head.rfind(' '); space != std::string::npos && space > 0;
         space = head.rfind(' ', space - 1)) {
        const std::string t = head.substr(0, space) + " …";
        if (measure(t) <= width) return t;
    }
    return "…";
}

LRESULT StatusStrip::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return ControlInstances<StatusStrip>::dispatch(hwnd, msg, wp, lp);
}

StatusStrip::StatusStrip(HWND hwnd) : ControlBase(hwnd, false) {}

LRESULT StatusStrip::handleOwn(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE: {
            // The strip comes once the devices are set: the terminal is told
            // which they are, unless the camera's connection did already.
            TellDevicesInUse();
            const HWND self = m_hwnd;
            const std::shared_ptr<std::atomic<bool>> posted = m_posted;
            m_watch = DeviceStatus::instance().watch([self, posted] {
                if (!posted->exchange(true)) PostMessageA(self, kBoardChanged, 0, 0);
            });
            look();
            if (m_timed) lookSoon();
            return 0;
        }
        case kBoardChanged:
            m_posted->store(false);
            lookSoon();
            return 0;
        case WM_TIMER:
            look();
            // Ticks go on only while something shown will expire.
            if (!m_timed) {
                KillTimer(m_hwnd, 1);
                m_timer = false;
            }
            return 0;
        case SSM_SETNOTE: {
            const char* text = reinterpret_cast<const char*>(lp);
            m_note = text ? text : "";
            m_generation = ~std::uint64_t{0};
            look();
            return 0;
        }
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_DESTROY:
            DeviceStatus::instance().unwatch(m_watch);
            KillTimer(m_hwnd, 1);
            return 0;
        default: return DefWindowProcA(m_hwnd, msg, wp, lp);
    }
}

void StatusStrip::lookSoon() {
    if (m_timer) return;
    SetTimer(m_hwnd, 1, kLookPeriodMs, nullptr);
    m_timer = true;
}

void StatusStrip::look() {
    const StatusSnapshot s = DeviceStatus::instance().snapshot();
    const auto now = DeviceStatus::Clock::now();
    // Unchanged board and nothing that expires: nothing to do.
    if (s.generation == m_generation && !m_timed) return;
    m_generation = s.generation;
    m_timed = (s.last.any && now - s.last.at < std::chrono::milliseconds(kCommandShownMs)) ||
              (!s.notice.text.empty() && now < s.notice.until) || now < s.line.sendingUntil ||
              s.camera.state == CameraState::Live;
    std::vector<Line> next = lines(s, now, m_note);
    const bool same = next.size() == m_lines.size() &&
                      std::equal(next.begin(), next.end(), m_lines.begin(), [](const Line& a, const Line& b) {
                          return a.label == b.label && a.text == b.text && a.mark == b.mark;
                      });
    if (same) return;
    m_lines = std::move(next);
    std::string all;
    for (const Line& l : m_lines) {
        if (!all.empty()) all += '\n';
        all += l.label.empty() ? l.text : l.label + " " + l.text;
    }
    DefWindowProcA(m_hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(all.c_str()));
    InvalidateRect(m_hwnd, nullptr, FALSE);
}

void StatusStrip::draw(HDC dc, const RECT& rc) {
    FillSolid(dc, rc, GetSysColor(COLOR_3DFACE));
    HFONT old = SelectFont(dc, font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    const int rows = std::max<int>(1, static_cast<int>(m_lines.size()));
    const int pitch = std::max<LONG>(tm.tmHeight + 1, RectHeight(rc) / rows);
    // The label column is as wide as the widest label.
    int labelWidth = 0;
    for (const Line& l : m_lines) labelWidth = std::max(labelWidth, textWidth(dc, l.label));
    const int markSize = std::max<LONG>(6, tm.tmAscent * 2 / 3);
    const int markX = rc.left + labelWidth + 6;
    const int textX = markX + markSize + 4;
    int y = rc.top + 1;
    for (const Line& l : m_lines) {
        if (y >= rc.bottom) break;
        if (!l.label.empty()) TextOutA(dc, rc.left + 1, y, l.label.c_str(), -1);
        if (l.mark != Mark::None) {
            const int top = y + (tm.tmHeight - markSize) / 2;
            FillSolid(dc, RECT{markX, top, markX + markSize, top + markSize}, markColour(l.mark));
        }
        const int from = l.mark != Mark::None ? textX : markX;
        const std::string shown = fit(l, rc.right - from - 1, [dc](const std::string& t) { return textWidth(dc, t); });
        if (!shown.empty()) TextOutA(dc, from, y, shown.c_str(), -1);
        y += pitch;
    }
    SelectFont(dc, old);
}

}  // namespace plat
