/*
 * Keeps one board of what the mount line, the camera, the last command, the notice and the
 * recording are doing, for any thread to update or read. Setters change the current snapshot under
 * the lock and then call changed(), which raises the generation and calls the watchers; several
 * skip this when nothing differs. Readers take a whole copy with snapshot(), as startLine() does
 * to word the start-up announcement. Watchers run with the lock held, so they must not call back
 * into the board.
 */
#include "platform/status/DeviceStatus.h"

namespace plat {

DeviceStatus& DeviceStatus::instance() {
    static DeviceStatus board;
    return board;
}

void DeviceStatus::setLine(const LineStatus& line) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_now.line = line;
    // Set here whatever the caller passed, as startLine() reports a line that is not known as "no
    // mount line".
    m_now.line.known = true;
    changed();
}

void DeviceStatus::setLineState(LineState state, const std::string& reason, std::uint64_t refusedPushes) {
    std::lock_guard<std::mutex> hold(m_lock);
    LineStatus& l = m_now.line;
    // A repeated report returns before the generation moves, so watchers are not woken for
    // nothing.
    if (l.state == state && l.reason == reason && l.refusedPushes == refusedPushes) return;
    l.state = state;
    l.reason = reason;
    l.refusedPushes = refusedPushes;
    l.bytesWaiting = 0;
    changed();
}

void DeviceStatus::lineHeld(std::uint64_t waiting) {
    std::lock_guard<std::mutex> hold(m_lock);
    LineStatus& l = m_now.line;
    // The waiting count is part of the test: going from 10 to 12 bytes while held is a change, 10
    // again is not.
    if (l.state == LineState::Held && l.bytesWaiting == waiting) return;
    l.state = LineState::Held;
    l.reason.clear();
    l.refusedPushes = 0;
    l.bytesWaiting = waiting;
    changed();
}

void DeviceStatus::lineSendingUntil(Clock::time_point until) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_now.line.sendingUntil = until;
    changed();
}

void DeviceStatus::setCamera(const CameraStatus& camera) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_now.camera = camera;
    m_now.camera.known = true;
    changed();
}

void DeviceStatus::setCameraState(CameraState state, const std::string& reason) {
    std::lock_guard<std::mutex> hold(m_lock);
    CameraStatus& c = m_now.camera;
    if (c.state == state && c.reason == reason) return;
    c.state = state;
    c.reason = reason;
    // A rate belongs to a live picture only; a change of reason while Live keeps it.
    if (state != CameraState::Live) c.picturesPerSecond = 0;
    changed();
}

// The rate shown is the count of the last whole second, renewed once a
// second, so that it does not flicker with every picture.
void DeviceStatus::cameraPicture(Clock::time_point at) {
    std::lock_guard<std::mutex> hold(m_lock);
    CameraStatus& c = m_now.camera;
    // Stored without calling changed(), so a new time alone wakes nobody; snapshots still carry
    // it.
    c.lastPicture = at;
    if (c.state != CameraState::Live) {
        c.state = CameraState::Live;
        c.reason.clear();
        // The counting window starts at this picture, which is itself counted just below.
        m_second = at;
        m_inSecond = 0;
        changed();
    }
    ++m_inSecond;
    // With pictures 40 ms apart, the first window closes at the 26th picture, as both ends are
    // counted; each later one closes after 25 more.
    if (at - m_second < std::chrono::seconds(1)) return;
    const int rate = m_inSecond;
    m_second = at;
    m_inSecond = 0;
    if (c.picturesPerSecond == rate) return;
    c.picturesPerSecond = rate;
    changed();
}

void DeviceStatus::commandSent(std::uint8_t byte, CommandSource source, Clock::time_point at) {
    std::lock_guard<std::mutex> hold(m_lock);
    // There is no test for equality: the same byte sent twice is two commands, and each moves the
    // generation.
    m_now.last = SentCommand{true, byte, source, at};
    changed();
}

void DeviceStatus::notice(const std::string& text, std::chrono::milliseconds lasting, Severity severity,
                          const std::string& head) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The end time is fixed now, and a newer notice replaces the older one at once. No timer here
    // removes it, so a reader has to compare the end time with the clock.
    m_now.notice = StatusNotice{text, severity, Clock::now() + lasting, head};
    changed();
}

void DeviceStatus::setRecording(const RecordingStatus& r) {
    std::lock_guard<std::mutex> hold(m_lock);
    RecordingStatus& now = m_now.recording;
    if (now.on == r.on && now.seconds == r.seconds && now.dropped == r.dropped) return;
    now = r;
    changed();
}

// The caller must hold m_lock, which guards both the generation and the list walked here.
void DeviceStatus::changed() {
    ++m_now.generation;
    for (const auto& w : m_watchers) w.second();
}

std::uint64_t DeviceStatus::watch(std::function<void()> watcher) {
    std::lock_guard<std::mutex> hold(m_lock);
    const std::uint64_t token = m_nextToken++;
    m_watchers.emplace_back(token, std::move(watcher));
    return token;
}

// Watchers are called under this same lock, so once this returns the watcher is not running and
// will not be called again. An unknown token is ignored.
void DeviceStatus::unwatch(std::uint64_t token) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_watchers.begin(); it != m_watchers.end(); ++it)
        if (it->first == token) {
            m_watchers.erase(it);
            return;
        }
}

StatusSnapshot DeviceStatus::snapshot() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_now;
}

namespace {

// Gives "the default; " for "the default" and nothing for an empty origin, so no stray separator
// is left.
std::string WithOrigin(const std::string& origin) { return origin.empty() ? std::string() : origin + "; "; }

}  // namespace

std::string DeviceStatus::startLine() const {
    // Works on one copy, so the line and camera parts come from the same moment and the lock is
    // not held while the text is built.
    const StatusSnapshot s = snapshot();
    std::string text;
    if (!s.line.known) {
        text += "no mount line";
    } else if (s.line.state == LineState::NotChosen) {
        // The origin carries the rest of the sentence here, as in "mount " followed by "not
        // chosen: ...".
        text += "mount " + s.line.origin;
    } else if (s.line.state == LineState::None) {
        text += "no mount (none" + (s.line.origin.empty() ? std::string() : ", " + s.line.origin) + ")";
    } else {
        // Origin "the default", target /dev/ttyUSB0 and settings "9600 8N1" give "(the default; a
        // link to /dev/ttyUSB0; 9600 8N1; opens with the first command)".
        text += "mount on " + s.line.path + " (" + WithOrigin(s.line.origin);
        if (!s.line.target.empty()) text += "a link to " + s.line.target + "; ";
        text += s.line.settings + "; opens with the first command)";
    }
    const std::string origin = s.camera.origin.empty() ? std::string() : " (" + s.camera.origin + ")";
    if (!s.camera.known)
        text += ", no camera";
    else if (s.camera.state == CameraState::NotChosen)
        text += ", camera " + s.camera.origin;
    else if (s.camera.source == "none")
        text += ", no camera" + (s.camera.origin.empty() ? std::string() : " (none, " + s.camera.origin + ")");
    else
        text += ", camera " + s.camera.source + origin;
    return text;
}

bool DeviceStatus::firstAnnouncement() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Test and set happen under one lock hold, so of several callers exactly one gets true until
    // reset().
    if (m_announced) return false;
    m_announced = true;
    return true;
}

void DeviceStatus::reset() {
    std::lock_guard<std::mutex> hold(m_lock);
    // The generation is carried over and then raised, say from 41 to 42; starting again from zero
    // could make a reader who compares numbers miss the change. Watchers stay registered.
    const std::uint64_t generation = m_now.generation;
    m_now = StatusSnapshot{};
    m_now.generation = generation;
    m_announced = false;
    changed();
}

}  // namespace plat
