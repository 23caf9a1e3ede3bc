// What the program knows about its devices, for the operator to see: the
// serial line's path, settings and state, the camera's source, state and
// picture rate, the last command sent, and a short notice. The devices
// publish here from their own threads; the dialog's status strip reads it.
//
// Any thread: every call takes the board's lock for a copy or an update,
// never longer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plat {

enum class LineState {
    NotOpened,  // no command yet
    Open,       // open (shown as sending while bytes wait to leave)
    Saturated,  // pushes refused because the line cannot carry them in time
    Lost,       // the device went away
    Refused,    // the device cannot be opened (or is not the one it was)
    OpenAgain,  // open after a loss or a refusal
    Held,       // open, but what waits does not leave (flow control holds it)
    NotChosen,  // no device is chosen (an empty setting): nothing is opened
    None,       // "none" is chosen: no mount
    Switching,  // the line is closed to open the device chosen anew
};

enum class CameraState {
    None,        // no camera set, or not connected yet
    Connecting,  // opening and probing the source
    Live,        // pictures arrive
    Stalled,     // no picture for a while
    Ended,       // the source ended
    Refused,     // the source cannot be opened or read
    NotChosen,   // no camera is chosen (an empty setting): nothing is opened
};

struct LineStatus {
    bool known = false;    // a port was set up at all
    std::string path;      // as configured
    std::string target;    // where a link led, or empty
    std::string settings;  // "2400,n,8,1"
    LineState state = LineState::NotOpened;
    std::string reason;               // for Lost and Refused
    std::uint64_t refusedPushes = 0;  // in the present saturation
    std::uint64_t bytesWaiting = 0;   // while held
    // When the line will have carried what it was given last: until then
    // an open line is shown as sending.
    std::chrono::steady_clock::time_point sendingUntil{};
    // Where the choice came from, for the start line: "set by
    // PELMORA_COMM1", "from <file> line 3", "the default", "not chosen:
    // PELMORA_COMM1 is empty" (DeviceChoice::originText).
    std::string origin{};
};

struct CameraStatus {
    bool known = false;
    std::string source;  // the setting: a path, lavfi:..., sim:..., none
    CameraState state = CameraState::None;
    std::string reason;  // for Refused, Ended and Stalled
    int picturesPerSecond = 0;
    // When the window last drew a picture. A live camera that has drawn
    // none for kStillAfter shows a still picture, whatever its last rate.
    std::chrono::steady_clock::time_point lastPicture{};
    static constexpr std::chrono::seconds kStillAfter{2};
    bool still(std::chrono::steady_clock::time_point now) const {
        return state == CameraState::Live && now - lastPicture >= kStillAfter;
    }
    std::string origin{};  // where the choice came from, as LineStatus::origin
};

// Who sent a command: a steering push (the mouse's or the controller's
// stick) or a byte (a key's or a controller button's).
enum class CommandSource { Key, Mouse, Gamepad, GamepadButton };

struct SentCommand {
    bool any = false;
    std::uint8_t byte = 0;
    CommandSource source = CommandSource::Key;
    std::chrono::steady_clock::time_point at{};
    bool push() const { return source == CommandSource::Mouse || source == CommandSource::Gamepad; }
};

// How much a message weighs; the strip's mark shows it (red, amber, green).
enum class Severity { Error, Warning, Info, Good };

struct StatusNotice {
    std::string text;
    Severity severity = Severity::Info;
    std::chrono::steady_clock::time_point until{};
    // The words of text that stand for it where the whole does not fit
    // (its beginning: "Picture not saved: "); empty when none do.
    std::string head{};
};

// A recording in progress: the time recorded and the frames dropped.
struct RecordingStatus {
    bool on = false;
    std::uint32_t seconds = 0;
    std::uint64_t dropped = 0;
};

struct StatusSnapshot {
    LineStatus line;
    CameraStatus camera;
    SentCommand last;
    StatusNotice notice;
    RecordingStatus recording;
    std::uint64_t generation = 0;  // grows with every change
};

class DeviceStatus {
public:
    using Clock = std::chrono::steady_clock;

    static DeviceStatus& instance();

    void setLine(const LineStatus& line);
    // Changes the state (and reason, refused count) of the line set before.
    void setLineState(LineState state, const std::string& reason = {}, std::uint64_t refusedPushes = 0);
    // The line has bytes to carry until `until`.
    void lineSendingUntil(Clock::time_point until);
    // The line is held with `waiting` bytes not yet on it.
    void lineHeld(std::uint64_t waiting);
    void setCamera(const CameraStatus& camera);
    void setCameraState(CameraState state, const std::string& reason = {});
    // A picture reached the window: the camera is live, and the rate shown
    // is renewed once a second.
    void cameraPicture(Clock::time_point at);
    void commandSent(std::uint8_t byte, CommandSource source, Clock::time_point at = Clock::now());
    // The notice (platform/tell/ sets it for every message told).
    void notice(const std::string& text, std::chrono::milliseconds lasting, Severity severity = Severity::Info,
                const std::string& head = {});
    void setRecording(const RecordingStatus& recording);

    StatusSnapshot snapshot() const;
    // Calls `watcher` after every change, on the thread that made it and
    // with the board's lock held: it must not touch the board (a
    // thread-safe post to the window that shows it). Answers the token
    // unwatch takes.
    std::uint64_t watch(std::function<void()> watcher);
    void unwatch(std::uint64_t token);
    // The line that names the devices in use, as the program starts, and
    // where each choice came from: "mount on /dev/ttyUSB0 (from
    // /home/ann/.config/pelmora/pelmora.conf line 2; 2400,n,8,1; opens with
    // the first command), camera /dev/video0 (the default)"; "mount not
    // chosen: PELMORA_COMM1 is empty", "no mount (none, set by
    // PELMORA_COMM1)" for those.
    std::string startLine() const;
    // True the first time it is asked since the platform started: whoever
    // gets it tells startLine() (TellDevicesInUse), once the devices are
    // set up, before they say more.
    bool firstAnnouncement();
    // Back to nothing known and nothing announced (a platform that stops,
    // and tests).
    void reset();

private:
    DeviceStatus() = default;
    void changed();  // with m_lock held

    mutable std::mutex m_lock;
    bool m_announced = false;
    StatusSnapshot m_now;
    Clock::time_point m_second{};  // when the present second began
    int m_inSecond = 0;            // pictures in it
    std::vector<std::pair<std::uint64_t, std::function<void()>>> m_watchers;
    std::uint64_t m_nextToken = 1;
};

}  // namespace plat
