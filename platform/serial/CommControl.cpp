/*
 * Drives a serial or network line through the numbered properties of a hidden dialog control. A
 * property call enters at invoke, which checks direction and type, and goes on to getProperty or
 * putProperty; opening, closing and writing branch off from there. The settings outlive any one
 * port: they are stored while it is closed, handed over by options() at the opening, and passed
 * straight on while it is usable. The port's events come back as window messages stamped with the
 * number of the opening, so that late ones can be told apart. Choosing another device closes the
 * old port on a second thread and opens the new one when that thread's message arrives. Along the
 * way the status strip is kept up to date, and each loss or outage is remembered until someone has
 * been told.
 */
#include "platform/serial/CommControl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/serial/LineName.h"
#include "platform/settings/Settings.h"
#include "platform/status/DeviceStatus.h"
#include "platform/tell/Tell.h"
#include "platform/window/WinApi.h"

namespace plat {

namespace {

// Posted by the writer thread; wParam is the SerialEvent, lParam the
// opening of the port it is about.
constexpr UINT kMsgSerialEvent = WM_USER + 0x3C1;
// Posted by the thread that closed a port for a reopening.
constexpr UINT kMsgPortClosed = WM_USER + 0x3C2;

// Every control made, for a reopening by port number. UI thread only.
std::vector<CommControl*>& Controls() {
    // The pointers are not owned: the constructor adds a control and the destructor takes it out,
    // so an entry lives no longer than its control.
    static std::vector<CommControl*> all;
    return all;
}

// The kind of value a write takes. invoke treats the three numeric kinds alike; Variant goes
// through unconverted, for output() to judge.
enum class Type { Bool, I2, I4, Text, Variant };

// A name that does not parse, such as an empty one, counts as no network line.
bool isNetwork(const std::string& name) {
    const auto parsed = ParseLineName(name, nullptr);
    return parsed && parsed->network();
}

// The reason part of "cannot open: <reason> — <cure>", for the status strip.
std::string ShortReason(const std::string& why) {
    // The last "cannot open: " counts, so a reason wrapped in an outer one loses both prefixes.
    // "a: cannot open: no such device — plug it in" becomes "no such device"; a text with neither
    // mark comes back whole.
    std::string r = why;
    const std::string open = "cannot open: ";
    if (const auto at = r.rfind(open); at != std::string::npos) r = r.substr(at + open.size());
    if (const auto dash = r.find(" — "); dash != std::string::npos) r.resize(dash);
    return r;
}

// What invoke needs to know of a property before it acts. The name is used in refusals; readable
// and writable are tested there, so getProperty and putProperty can count on them.
struct Property {
    CommProperty id;
    Type type;
    const char* name;
    bool readable;
    bool writable;
};

constexpr Property kProperties[] = {
    {CommProperty::CDHolding, Type::Bool, "CDHolding", true, false},
    {CommProperty::CommID, Type::I4, "CommID", true, false},
    {CommProperty::CommPort, Type::I2, "CommPort", true, true},
    {CommProperty::CTSHolding, Type::Bool, "CTSHolding", true, false},
    {CommProperty::DSRHolding, Type::Bool, "DSRHolding", true, false},
    {CommProperty::DTREnable, Type::Bool, "DTREnable", true, true},
    {CommProperty::CommEvent, Type::I4, "CommEvent", true, false},
    {CommProperty::Handshaking, Type::I2, "Handshaking", true, true},
    {CommProperty::InBufferSize, Type::I2, "InBufferSize", true, true},
    {CommProperty::Break, Type::Bool, "Break", true, true},
    {CommProperty::InBufferCount, Type::I2, "InBufferCount", true, true},
    {CommProperty::NullDiscard, Type::Bool, "NullDiscard", true, true},
    {CommProperty::OutBufferSize, Type::I2, "OutBufferSize", true, true},
    {CommProperty::OutBufferCount, Type::I2, "OutBufferCount", true, true},
    {CommProperty::Settings, Type::Text, "Settings", true, true},
    {CommProperty::PortOpen, Type::Bool, "PortOpen", true, true},
    {CommProperty::RThreshold, Type::I2, "RThreshold", true, true},
    {CommProperty::RTSEnable, Type::Bool, "RTSEnable", true, true},
    {CommProperty::ParityReplace, Type::Text, "ParityReplace", true, true},
    {CommProperty::SThreshold, Type::I2, "SThreshold", true, true},
    {CommProperty::Output, Type::Variant, "Output", false, true},
    {CommProperty::Input, Type::Variant, "Input", true, false},
    {CommProperty::InputLen, Type::I2, "InputLen", true, true},
    {CommProperty::EOFEnable, Type::Bool, "EOFEnable", true, true},
    {CommProperty::InputMode, Type::I4, "InputMode", true, true},
};
static_assert(sizeof kProperties / sizeof kProperties[0] == 25, "the control has 25 properties");

// This platform's own, beyond the control's 25.
constexpr Property kDropLateOutput{CommProperty::DropLateOutput, Type::Bool, "DropLateOutput", true, true};
// A command rather than a setting: writing true acts once and nothing is stored, hence there is
// nothing to read.
constexpr Property kDropQueuedSteering{CommProperty::DropQueuedSteering, Type::Bool, "DropQueuedSteering", false, true};
constexpr Property kFromGamepad{CommProperty::FromGamepad, Type::Bool, "FromGamepad", true, true};

// Answers a pointer into static tables, or null for an unknown id. Ids are searched for, so the
// order of the table carries no meaning.
const Property* findProperty(long id) {
    for (const Property& p : kProperties)
        if (static_cast<long>(p.id) == id) return &p;
    for (const Property* p : {&kDropLateOutput, &kDropQueuedSteering, &kFromGamepad})
        if (static_cast<long>(p->id) == id) return p;
    return nullptr;
}

// Answers false whatever happens, so a caller can fill in the error and leave in one statement.
// The error's source is not touched: invoke has set it by then.
bool refuse(DispatchError* error, long code, const std::string& text) {
    if (error) {
        error->code = code;
        error->description = text;
    }
    return false;
}

// A true VT_BOOL comes out as -1, not 1, which is why the Boolean properties test n != 0. Strings
// and other kinds are not converted but refused.
bool asLong(const VARIANT& v, long* out) {
    switch (v.vt) {
        case VT_I2: *out = v.iVal; return true;
        case VT_I4: *out = v.lVal; return true;
        case VT_BOOL: *out = v.boolVal; return true;
        default: return false;
    }
}

void setBool(VARIANT* r, bool on) {
    r->vt = VT_BOOL;
    r->boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
}
// Caps instead of wrapping: 40000 reads as 32767, where a bare cast would give a negative number.
void setI2(VARIANT* r, long value) {
    r->vt = VT_I2;
    r->iVal = static_cast<SHORT>(std::min<long>(value, std::numeric_limits<SHORT>::max()));
}
void setI4(VARIANT* r, long value) {
    r->vt = VT_I4;
    r->lVal = static_cast<LONG>(value);
}
// The type is set only once there is a string, so a failed allocation leaves the VARIANT as it
// was, and clearing it later does not meet a null string marked as valid.
bool setText(VARIANT* r, const std::string& text) {
    r->bstrVal = SysAllocStringFromUtf8(text.c_str());
    if (!r->bstrVal) return false;
    r->vt = VT_BSTR;
    return true;
}

}  // namespace

// m_line starts as a copy of the line fields in m_state, and from then on it is the one that
// counts: writes to Settings and Handshaking change m_line alone, and options() opens with it.
CommControl::CommControl() {
    Controls().push_back(this);
    m_line.baud = m_state.baudRate;
    m_line.dataBits = m_state.dataBits;
    m_line.parity = m_state.parity;
    m_line.stopBits = m_state.stopBits;
    m_line.handshake = m_state.handshake;
}

CommControl::~CommControl() {
    // Taken out of the list first, so that forPort can no longer find a control that is going
    // away.
    auto& all = Controls();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // A port given back for a reopening finishes its close (what waits goes
    // out, as at any close) before the control goes.
    if (m_closer.joinable()) m_closer.join();
    if (!m_port) return;
    // Queued steering goes before the burst is reported, so that what is dropped here is counted
    // in the last report.
    dropQueuedSteering();
    reportSaturation(true);
    // Nobody is left to receive a refusal: a loss not yet reported goes to
    // stderr rather than nowhere (unsent bytes of a live port are the port's).
    if (m_port->lost() && m_port->bytesLost() > 0)
        Tell(Part::line(m_state.port), Severity::Error, portName() + ": " + m_port->lossReport());
    else if (m_port->down() && !m_outageTold && m_port->downBytesLost() > 0)
        Tell(Part::line(m_state.port), Severity::Error, portName() + ": " + m_port->downReport());
}

// Tells a finished burst of dropped steering as one message. The closing paths pass true to get a
// burst that has not ended yet; the Saturated event passes false. With no burst to take,
// m_saturated stays as it is.
void CommControl::reportSaturation(bool evenIfOpen) {
    if (!m_port) return;
    const auto burst = m_port->takeSaturation(evenIfOpen);
    if (!burst) return;
    // Ends the burst for the status strip as well: the next drop sets a new m_burstBase.
    m_saturated = false;
    // Below a second the time is rounded to whole milliseconds: 0.2496 s becomes 249.6 + 0.5, cut
    // to "250 ms". From one second on it has one decimal.
    const double seconds = std::chrono::duration<double>(burst->last - burst->first).count();
    char within[32];
    if (seconds >= 1)
        std::snprintf(within, sizeof within, "%.1f s", seconds);
    else
        std::snprintf(within, sizeof within, "%d ms", static_cast<int>(seconds * 1000 + 0.5));
    // A duration divided by a duration is a plain count: a character time of 2 ms gives 500 bytes
    // a second.
    const long long perSecond = std::chrono::seconds(1) / m_port->characterTime();
    char text[300];
    std::snprintf(text, sizeof text,
                  ": the line was saturated: %zu steering command%s dropped within %s, so that no more than %.1f s of "
                  "them waited to be sent (the line carries %lld bytes a second); other commands were kept while the "
                  "transmit buffer had room",
                  burst->writes, burst->writes == 1 ? " was" : "s were", within,
                  std::chrono::duration<double>(SerialPort::kPerishableBound).count(), perSecond);
    Tell(Part::line(m_state.port), Severity::Warning, portName() + text);
}

// The subject of nearly every message here. It reads "serial port 3 (none)" or "serial port 3 (not
// chosen)" without a device, and "serial port 3 (path, a link to target)" with one, the link part
// only where there is a target.
std::string CommControl::portName() const {
    const std::string path = SerialPort::devicePathFor(m_state.port);
    if (path.empty())
        return "serial port " + std::to_string(m_state.port) +
               (unchosenState() == LineState::None ? " (none)" : " (not chosen)");
    // What the open (or lost) port's name led to when it opened; a network
    // line is known by its host and port alone.
    const std::string target = isNetwork(path)                    ? std::string()
                               : m_port && m_port->path() == path ? m_port->target()
                                                                  : LinkTarget(path);
    return "serial port " + std::to_string(m_state.port) + " (" + path +
           (target.empty() ? std::string() : ", a link to " + target) + ")";
}

// Tells a line set to have no device from one where no choice was made. It has a meaning only
// while the device path is empty; the callers look at that first.
LineState CommControl::unchosenState() const {
    return DeviceChoice::mountLine(m_state.port).none() ? LineState::None : LineState::NotChosen;
}

// Sends the whole status of the line, with the path and origin looked up afresh, so it follows a
// changed device choice. Where only the state moves, setLineState is used instead.
void CommControl::publishLine(LineState state, const std::string& reason) const {
    LineStatus l;
    l.path = SerialPort::devicePathFor(m_state.port);
    l.origin = DeviceChoice::mountLine(m_state.port).originText();
    l.target = m_port && m_port->path() == l.path ? m_port->target() : isNetwork(l.path) ? "" : LinkTarget(l.path);
    l.settings = m_line.text();
    l.state = state;
    l.reason = reason;
    // A line with no device to open says so, whatever it was about to be.
    if (l.path.empty() && state != LineState::Switching) {
        // Switching is let through because the old port is still closing then, even if the new
        // choice is no device; reopenClosed publishes the unchosen state when the close is over.
        l.state = unchosenState();
        l.reason.clear();
    }
    DeviceStatus::instance().setLine(l);
}

// A snapshot for SerialPort::open. Later changes do not pass through here: they reach a usable
// port by its own setters, and the buffer size cannot change while a port is held.
SerialOptions CommControl::options() const {
    SerialOptions o;
    o.line = m_line;
    o.dtr = (m_state.flags & CommStateBlock::kFlagDtr) != 0;
    o.rts = (m_state.flags & CommStateBlock::kFlagRts) != 0;
    o.transmitBufferSize = m_state.outBufferSize;
    o.settingName = DeviceChoice::mountLine(m_state.port).changedIn();
    o.port = m_state.port;
    return o;
}

void CommControl::onCreated() {
    ShowWindow(window(), SW_HIDE);
    publishLine(LineState::NotOpened);
}

LRESULT CommControl::windowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        // The control stays hidden even when its dialog shows all its children. The hiding sends
        // this message once more with wp zero, which ends here.
        case WM_SHOWWINDOW:
            if (wp) ShowWindow(window(), SW_HIDE);
            return 0;
        // A hidden control must not keep the keyboard: focus moves to the next tab stop, or to the
        // parent when there is none or the search comes round to this window.
        case WM_SETFOCUS: {
            HWND parent = GetParent(window());
            HWND next = parent ? GetNextDlgTabItem(parent, window(), FALSE) : nullptr;
            SetFocus(next && next != window() ? next : parent);
            return 0;
        }
        case kMsgPortClosed: reopenClosed(); return 0;
        case kMsgSerialEvent:
            // From a port closed since: the present one has not said it.
            if (static_cast<std::uintptr_t>(lp) != m_opening) return 0;
            switch (static_cast<SerialEvent>(wp)) {
                // These two cases break out to raiseEvent, with m_commEvent already set for a
                // handler that reads CommEvent. The other events are dealt with here and return
                // without raising anything.
                case SerialEvent::SendRoom: m_commEvent = kCommEventSend; break;
                case SerialEvent::DataWaiting: m_commEvent = kCommEventReceive; break;
                case SerialEvent::DeviceLost:  // PortOpen reads false from now on
                    noteLoss();
                    if (m_port) DeviceStatus::instance().setLineState(LineState::Lost, m_port->lossCause());
                    return 0;
                case SerialEvent::Saturated:
                    // In this order: the report clears m_saturated, and publishUsable then shows
                    // the line as open again instead of saturated.
                    reportSaturation(false);
                    if (portUsable()) publishUsable();
                    return 0;
                case SerialEvent::HeldChanged:
                    if (portUsable()) publishUsable();
                    return 0;
                case SerialEvent::Down: lineDown(); return 0;
                case SerialEvent::Up: lineUp(); return 0;
            }
            raiseEvent(1);
            return 0;
        default: return HostedControl::windowProc(msg, wp, lp);
    }
}

// All or nothing: every check comes before the first assignment, so refused data leaves the
// control with the state it had.
bool CommControl::loadState(const std::uint8_t* data, std::size_t size, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "communications control state: " + why;
        return false;
    };
    if (m_port) return fail("the port is open");
    auto s = CommStateBlock::parse(data, size, error);
    if (!s) return false;
    if (!IsSupportedLineSpeed(s->baudRate))
        return fail("no serial line runs at " + std::to_string(s->baudRate) + " bit/s");
    if (s->port == 0 || s->port > 99) return fail("port number " + std::to_string(s->port));
    // The buffer sizes are read back as 16-bit properties, and a larger one could not be shown.
    constexpr DWORD kMaxBuffer = std::numeric_limits<SHORT>::max();
    if (s->inBufferSize > kMaxBuffer || s->outBufferSize > kMaxBuffer) return fail("a buffer above 32767 bytes");
    m_state = *s;
    m_line.baud = s->baudRate;
    m_line.dataBits = s->dataBits;
    m_line.parity = s->parity;
    m_line.stopBits = s->stopBits;
    m_line.handshake = s->handshake;
    // A zero byte stands for no replacement character and becomes the empty string, the form
    // ParityReplace uses.
    m_parityReplace = s->parityReplace ? std::string(1, static_cast<char>(s->parityReplace)) : std::string();
    publishLine(LineState::NotOpened);
    return true;
}

void CommControl::noteLoss() {
    // A pseudo-terminal whose node went with the loss has closed for good:
    // whatever takes its number later is another pair.
    if (m_device && m_device->pseudoTerminal && !StillStands(*m_device)) m_device->gone = true;
}

// Lets go of a port that is lost and keeps what a later opening must tell. The caller makes sure
// that m_port is set and lost. The report and the byte count have to be read before the reset,
// since they live in the port.
void CommControl::dropLostPort() {
    noteLoss();
    DeviceStatus::instance().setLineState(LineState::Lost, m_port->lossCause());
    m_wasDown = true;
    reportSaturation(true);
    m_lossNote = m_port->lossReport();
    m_lossBytes = m_port->bytesLost();
    m_port.reset();
    m_break = false;
}

// A false answer does not prove the port closed: when bytes went with an earlier loss, the opening
// succeeds and is still answered with kDeviceLost, so that the caller learns of them.
bool CommControl::openPort(DispatchError* error) {
    if (m_port) {
        // A live port refuses a second opening, but a lost one is cleared away here, so the user
        // need not close it first.
        if (!m_port->lost())
            return refuse(error, commerr::Code(commerr::kPortAlreadyOpen), portName() + " is already open");
        dropLostPort();
    }
    // m_port is already null during a reopening, yet the old port may still hold the device on the
    // closing thread.
    if (m_closing)
        return refuse(error, commerr::Code(commerr::kPortUnavailable),
                      portName() + ": the line is being closed to open the device chosen anew; nothing was sent");
    std::string why;
    const std::string path = SerialPort::devicePathFor(m_state.port);
    // What the name led to at its first opening: a name that leads
    // elsewhere now is refused, so commands reach only that device.
    if (m_devicePath != path) m_device.reset();
    m_port = SerialPort::open(path, options(), m_device, &why);
    if (!m_port) {
        publishLine(path.empty() ? unchosenState() : LineState::Refused, ShortReason(why));
        m_wasDown = true;
        // The loss first: it is what the operator has to mend.
        if (!m_lossNote.empty()) why = m_lossNote + "; since then: " + why;
        m_lossBytes = 0;  // told now
        return refuse(error, commerr::Code(commerr::kPortUnavailable), portName() + ": " + why);
    }
    // Told once: a port that was refused or lost is open again. A network
    // line is open once its connection is made (lineUp()).
    const bool network = isNetwork(path);
    // For a network line m_wasDown is left standing, for lineUp to read once the connection is
    // made.
    const bool again = m_wasDown && !network;
    // While this is false publishUsable keeps quiet, so a network line does not show as open
    // before lineUp has said so.
    m_upSeen = !network;
    if (network) {
        publishLine(LineState::NotOpened, "connecting to " + m_port->identity().node);
    } else {
        m_wasDown = false;
        m_shownOpen = again ? LineState::OpenAgain : LineState::Open;
        publishLine(m_shownOpen);
    }
    // Recorded at the first opening only; later ones are held to it until the path changes or
    // reopen() forgets it.
    if (!m_device) {
        m_device = m_port->identity();
        m_devicePath = path;
    }
    // Both are taken over before the returns below, so the loss is told once. A moved-from string
    // may still hold text, hence the clear.
    const std::string lossNote = std::move(m_lossNote);
    const std::size_t lostBytes = m_lossBytes;
    m_lossNote.clear();
    m_lossBytes = 0;
    // Events reach the control on the UI thread through its window; a
    // control without one (made directly, not by a dialog) has none.
    const std::uintptr_t opening = ++m_opening;
    if (HWND hwnd = window())
        m_port->setEventHandler([hwnd, opening](SerialEvent e) {
            ::PostMessageA(hwnd, kMsgSerialEvent, static_cast<WPARAM>(e), static_cast<LPARAM>(opening));
        });
    // Send first, then receive; both are plain numbers, and a swap would compile.
    m_port->setThresholds(m_state.sendThreshold, m_state.receiveThreshold);
    // Earlier bytes that went with the device must not pass unnoticed, even
    // though the port is open again.
    if (lostBytes > 0)
        return refuse(error, commerr::Code(commerr::kDeviceLost),
                      portName() + ": " + lossNote + "; the port is open again");
    // Not reached when bytes were lost: that refusal already says the port is open again.
    if (again) reportOpenAgain({});
    return true;
}

void CommControl::reportOpenAgain(const std::string& outage) const {
    const std::string after = outage.empty() ? std::string() : ", after: " + outage;
    Tell(Part::line(m_state.port), Severity::Good, portName() + ": open again" + after);
}

// The message may arrive after the line has recovered, so the port is asked again. A network port
// stays in place during an outage, unlike a lost one, which is dropped.
void CommControl::lineDown() {
    if (!m_port || !m_port->down()) return;
    // Only the start of an outage clears the mark. If output() has met the outage before this
    // message, it has set both flags, and clearing now would have the outage told twice.
    if (!m_wasDown) m_outageTold = false;
    m_wasDown = true;
    m_upSeen = false;
    // A line that once carried data is lost; one that was down from the start was refused.
    DeviceStatus::instance().setLineState(m_port->everUp() ? LineState::Lost : LineState::Refused, m_port->downCause());
}

// The counterpart of lineDown, and the end of a network opening. A first connection shows Open and
// tells nothing; only a return from an outage is reported.
void CommControl::lineUp() {
    if (!m_port || !m_port->carrying()) return;
    const bool again = m_wasDown;
    m_wasDown = false;
    m_upSeen = true;
    m_shownOpen = again ? LineState::OpenAgain : LineState::Open;
    publishLine(m_shownOpen);
    // An outage no refused command told is told now, with its return.
    if (again) reportOpenAgain(m_outageTold ? std::string() : m_port->downReport());
    // Nothing is outstanding now, so the destructor will not report the outage again.
    m_outageTold = true;
}

// False means that bytes were not delivered, not that the port stayed open: it is gone after each
// path through here. Closing with no port succeeds.
bool CommControl::closePort(DispatchError* error) {
    // Closed on request: a loss before it is no longer news.
    m_lossNote.clear();
    m_lossBytes = 0;
    if (!m_port) return true;
    m_break = false;
    // Ahead of close(), so that stale steering is not sent out and not counted as unsent; the
    // report after it includes what was dropped.
    dropQueuedSteering();
    reportSaturation(true);
    if (m_port->lost()) {
        // Report and count are copied out first, because the port that holds them is reset before
        // the refusal is put together. A loss without bytes is no failure of the close.
        std::string note = m_port->lossReport();
        std::size_t lostBytes = m_port->bytesLost();
        m_port.reset();
        if (lostBytes > 0) return refuse(error, commerr::Code(commerr::kDeviceLost), portName() + ": " + note);
        return true;
    }
    std::size_t unsent = m_port->close();
    std::string path = m_port->path();
    m_port.reset();
    if (unsent > 0)
        return refuse(error, commerr::Code(commerr::kTransmit),
                      portName() + ": " + path + " closed with " + std::to_string(unsent) + " bytes not sent");
    return true;
}

// Works in three steps: turn the value into bytes, write them, then sort out a refusal. The value
// is checked before the port, so a wrong type is named even when nothing is open.
bool CommControl::output(const VARIANT& value, DispatchError* error) {
    // A script may pass its variable by reference; one such level is followed.
    const VARIANT& v = value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal ? *value.pvarVal : value;
    std::vector<std::uint8_t> bytes;
    if (v.vt == VT_BSTR) {
        // The stored length is used, not a terminator, so zero characters inside the text are sent
        // like others.
        const UINT n = SysStringLen(v.bstrVal);
        bytes.reserve(n);
        for (UINT i = 0; i < n; ++i) {
            const char16_t c = v.bstrVal[i];
            // One character that does not fit refuses the whole text before anything is written,
            // so no half command goes out. U+00E9 goes as the byte E9; U+0416 is refused. The
            // position told counts from 1.
            if (c > 0xFF) {
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              ": Output: the character U+%04X at position %u has no one-byte form; nothing was sent",
                              static_cast<unsigned>(c), i + 1);
                return refuse(error, commerr::Code(commerr::kInvalidValue), portName() + buf);
            }
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
    } else if (v.vt == (VT_ARRAY | VT_UI1)) {
        // A null array is an empty output. Otherwise the first dimension gives the count, whatever
        // index the array starts at.
        if (v.parray) {
            const auto* p = static_cast<const std::uint8_t*>(v.parray->pvData);
            bytes.assign(p, p + v.parray->rgsabound[0].cElements);
        }
    } else {
        return refuse(error, DISP_E_TYPEMISMATCH, portName() + ": Output takes a string or an array of bytes");
    }
    // Tests m_port and not portUsable(), so that a write to a lost port gets as far as the code
    // below, which tells the loss.
    if (!m_port) return refuse(error, commerr::Code(commerr::kNotOpen), portName() + " is not open; nothing was sent");
    std::string why;
    // DropLateOutput marks what follows as steering, which may be dropped when the line falls
    // behind; without it a write is kept or refused.
    const WriteResult written =
        m_port->write(bytes.data(), bytes.size(), m_dropLate ? WriteKind::Perishable : WriteKind::Ordinary, &why);
    // Has to come before dropLostPort, as it reads counters from the port.
    noteWrite(written, bytes);
    // A dropped steering command is no refusal: the saturation is told once
    // for its whole burst.
    if (written != WriteResult::Refused) return true;
    // The connection is out but the port remains. Marking the outage as told keeps lineUp from
    // repeating it when the line comes back.
    if (m_port->down()) {
        m_wasDown = true;
        m_outageTold = true;
        return refuse(error, commerr::Code(commerr::kPortUnavailable), portName() + ": " + why);
    }
    // Read into a local because dropLostPort resets m_port, and the error code is chosen after
    // that.
    const bool lost = m_port->lost();
    if (lost) {
        dropLostPort();
        m_lossBytes = 0;  // told just now
    }
    return refuse(error, commerr::Code(lost ? commerr::kDeviceLost : commerr::kTransmit), portName() + ": " + why);
}

// What the status strip shows of a write: the command and how long the
// line has to carry what waits, or the saturation and its count.
void CommControl::noteWrite(WriteResult written, const std::vector<std::uint8_t>& bytes) {
    // The test for empty bytes guards back(), which needs at least one. The byte shown is the last
    // of the write.
    if (written == WriteResult::Taken && !bytes.empty()) {
        // Steering counts as coming from the gamepad or the mouse, other commands from a gamepad
        // button or a key.
        const CommandSource source = m_dropLate ? (m_fromGamepad ? CommandSource::Gamepad : CommandSource::Mouse)
                                                : (m_fromGamepad ? CommandSource::GamepadButton : CommandSource::Key);
        DeviceStatus::instance().commandSent(bytes.back(), source);
        publishUsable();
    } else if (written == WriteResult::Dropped) {
        const std::size_t dropped = m_port->writesDropped();
        // writesDropped() runs on for the life of the port, so the burst's count is taken from a
        // base. If this drop makes it 7, the base is 6 and the strip shows 1; the next drop gives
        // 8 - 6 = 2.
        if (!m_saturated) m_burstBase = dropped - 1;
        m_saturated = true;
        publishUsable();
    }
}

void CommControl::dropQueuedSteering() {
    if (!portUsable()) return;
    // Read before the drop because several commands may go at once: from 7 to 10 with base 7 the
    // strip shows 3.
    const std::size_t before = m_port->writesDropped();
    if (m_port->dropQueuedSteering() == 0) return;
    if (!m_saturated) m_burstBase = before;
    m_saturated = true;
    publishUsable();
}

// Shows the line of a port that works: held, saturated or open. The caller must have made sure
// that m_port is set.
void CommControl::publishUsable() {
    // A network line still connecting, or connected but not yet told so
    // here (lineUp), shows that, not an open line.
    if (!m_port->carrying() || !m_upSeen) return;
    DeviceStatus& board = DeviceStatus::instance();
    const std::size_t waiting = m_port->outputWaiting();
    // Held names the cause: the drops while it holds are told as the
    // saturation they make once their burst is over.
    if (m_port->held()) {
        board.lineHeld(waiting);
        return;
    }
    // The line is busy until its waiting bytes are out: 48 bytes at 1 ms each end 48 ms from now.
    board.lineSendingUntil(DeviceStatus::Clock::now() + m_port->characterTime() * static_cast<long>(waiting));
    if (m_saturated)
        board.setLineState(LineState::Saturated, {}, m_port->writesDropped() - m_burstBase);
    else
        board.setLineState(m_shownOpen);
}

// Takes what has arrived as text or as bytes, by InputMode. result must not be null; getProperty
// sees to that.
bool CommControl::input(VARIANT* result, DispatchError* error) {
    if (!portUsable()) return refuse(error, commerr::Code(commerr::kNotOpen), portName() + " is not open");
    // An InputLen of 0 means no limit of its own, so up to the size of the input buffer is taken.
    std::size_t max = m_state.inputLength ? m_state.inputLength : m_state.inBufferSize;
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!m_port->read(&bytes, max, &why))
        return refuse(error, commerr::Code(commerr::kDeviceLost), portName() + ": " + why);
    // Zeros are removed after the read, so the limit counts them and the result may be shorter
    // than InputLen, or empty.
    if (m_state.flags & CommStateBlock::kFlagNullDiscard)
        bytes.erase(std::remove(bytes.begin(), bytes.end(), 0), bytes.end());
    if (m_state.inputMode == 1) {
        SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<std::uint32_t>(bytes.size()));
        if (!a) return refuse(error, E_OUTOFMEMORY, portName() + ": out of memory");
        // Guarded because an empty vector may give a null pointer, which memcpy must not be handed
        // even for no bytes.
        if (!bytes.empty()) std::memcpy(a->pvData, bytes.data(), bytes.size());
        result->vt = VT_ARRAY | VT_UI1;
        result->parray = a;
        return true;
    }
    // Text mode: each byte is the character with that code, as Output takes them.
    std::u16string wide(bytes.begin(), bytes.end());
    result->bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!result->bstrVal) return refuse(error, E_OUTOFMEMORY, portName() + ": out of memory");
    result->vt = VT_BSTR;
    return true;
}

// The one entrance for reads and writes. It finds the property, settles the direction, checks that
// it is allowed and converts the value, so putProperty gets a number or a text ready to use.
bool CommControl::invoke(long dispid, UINT kind, const VARIANT* args, UINT argCount, VARIANT* result,
                         DispatchError* error) {
    // Emptied first, so that a refusal leaves no old value for the caller to read or free.
    if (result) VariantInit(result);
    // A refusal of any property is about this port's line.
    if (error) error->source = Part::line(m_state.port).key();
    const Property* p = findProperty(dispid);
    if (!p)
        return refuse(error, DISP_E_MEMBERNOTFOUND,
                      "communications control: no property with dispatch id " + std::to_string(dispid));
    const std::string name = p->name;
    // The flag and the number of arguments must agree: a read with a value, or a write without
    // one, is refused.
    const bool get = (kind & DISPATCH_PROPERTYGET) && argCount == 0;
    const bool put = (kind & DISPATCH_PROPERTYPUT) && argCount == 1 && args;
    if (!get && !put)
        return refuse(error, DISP_E_BADPARAMCOUNT, portName() + ": " + name + ": a read takes no value, a write one");

    if (get) {
        if (!p->readable)
            return refuse(error, commerr::Code(commerr::kWriteOnly), portName() + ": " + name + " is write-only");
        return getProperty(p->id, result, error);
    }
    if (!p->writable)
        return refuse(error, commerr::Code(commerr::kReadOnly), portName() + ": " + name + " is read-only");
    const VARIANT& v = args[0];
    long n = 0;
    std::string text;
    switch (p->type) {
        case Type::Bool:
        case Type::I2:
        case Type::I4:
            if (!asLong(v, &n)) return refuse(error, DISP_E_TYPEMISMATCH, portName() + ": " + name + " takes a number");
            break;
        case Type::Text:
            if (v.vt != VT_BSTR)
                return refuse(error, DISP_E_TYPEMISMATCH, portName() + ": " + name + " takes a string");
            text = BstrToUtf8(v.bstrVal);
            break;
        case Type::Variant: break;
    }
    // The raw value goes along because Output needs it; n and text are filled only for the kinds
    // that use them.
    return putProperty(p->id, v, n, text, name, error);
}

bool CommControl::getProperty(CommProperty id, VARIANT* result, DispatchError* error) {
    // Lets the cases below write without asking whether the caller wants a result. If result is
    // null the property is still read, and the clearing at the end frees what was made.
    VARIANT scratch;
    VariantInit(&scratch);
    VARIANT* r = result ? result : &scratch;
    const bool usable = portUsable();
    // Asked of the driver only for the three properties that show them:
    // PortOpen is read before every command.
    const bool showsLines = id == CommProperty::CDHolding || id == CommProperty::CTSHolding ||
                            id == CommProperty::DSRHolding;
    const ModemLines lines = usable && showsLines ? m_port->modemLines() : ModemLines{};
    const WORD flags = m_state.flags;
    bool ok = true;
    switch (id) {
        case CommProperty::CDHolding: setBool(r, lines.cd); break;
        // No descriptor is ever -1, so a closed port can be told from an open one.
        case CommProperty::CommID: setI4(r, usable ? m_port->descriptor() : -1); break;
        case CommProperty::CommPort: setI2(r, m_state.port); break;
        case CommProperty::CTSHolding: setBool(r, lines.cts); break;
        case CommProperty::DSRHolding: setBool(r, lines.dsr); break;
        case CommProperty::DTREnable: setBool(r, flags & CommStateBlock::kFlagDtr); break;
        case CommProperty::CommEvent: setI4(r, m_commEvent); break;
        // From m_line, not m_state, whose copy of the handshake is only the loaded one.
        case CommProperty::Handshaking: setI2(r, static_cast<long>(m_line.handshake)); break;
        case CommProperty::InBufferSize: setI2(r, static_cast<long>(m_state.inBufferSize)); break;
        case CommProperty::Break: setBool(r, m_break); break;
        case CommProperty::InBufferCount:
            // Limited while still unsigned, so a large count cannot turn negative on its way to
            // the 16-bit value.
            setI2(r, usable ? static_cast<long>(std::min<std::size_t>(m_port->inputWaiting(), 32767)) : 0);
            break;
        case CommProperty::NullDiscard: setBool(r, flags & CommStateBlock::kFlagNullDiscard); break;
        case CommProperty::OutBufferSize: setI2(r, static_cast<long>(m_state.outBufferSize)); break;
        case CommProperty::OutBufferCount:
            setI2(r, usable ? static_cast<long>(std::min<std::size_t>(m_port->outputWaiting(), 32767)) : 0);
            break;
        case CommProperty::Settings: ok = setText(r, m_line.text()); break;
        // Asked before every command: the device's state now, not the
        // last the writer thread saw.
        case CommProperty::PortOpen: setBool(r, m_port && m_port->present()); break;
        case CommProperty::RThreshold: setI2(r, m_state.receiveThreshold); break;
        case CommProperty::RTSEnable: setBool(r, flags & CommStateBlock::kFlagRts); break;
        case CommProperty::ParityReplace: ok = setText(r, m_parityReplace); break;
        case CommProperty::SThreshold: setI2(r, m_state.sendThreshold); break;
        case CommProperty::Input: ok = input(r, error); break;
        case CommProperty::InputLen: setI2(r, m_state.inputLength); break;
        case CommProperty::EOFEnable: setBool(r, flags & CommStateBlock::kFlagEofStop); break;
        case CommProperty::InputMode: setI4(r, m_state.inputMode); break;
        case CommProperty::DropLateOutput: setBool(r, m_dropLate); break;
        case CommProperty::FromGamepad: setBool(r, m_fromGamepad); break;
        case CommProperty::Output:
        case CommProperty::DropQueuedSteering: break;  // write-only: refused before
    }
    VariantClear(&scratch);
    // input() fills in its own reason, while setText gives none; an empty description therefore
    // means that a string could not be allocated.
    if (!ok && error && error->description.empty()) return refuse(error, E_OUTOFMEMORY, portName() + ": out of memory");
    return ok;
}

// Where a setting concerns an open port, the port is asked first and the stored value changes only
// if it agrees, so a refusal leaves both as they were. With no usable port the value is stored for
// the next opening.
bool CommControl::putProperty(CommProperty id, const VARIANT& value, long n, const std::string& text,
                              const std::string& name, DispatchError* error) {
    auto invalid = [&](const std::string& why) {
        return refuse(error, commerr::Code(commerr::kInvalidValue), portName() + ": " + name + ": " + why);
    };
    auto whileOpen = [&]() {
        return refuse(error, commerr::Code(commerr::kPortAlreadyOpen),
                      portName() + ": " + name + " cannot change while the port is open");
    };
    auto setFlag = [&](WORD flag, bool on) {
        m_state.flags = static_cast<WORD>(on ? (m_state.flags | flag) : (m_state.flags & ~flag));
    };
    auto portFailure = [&](const std::string& why) {
        return refuse(error, commerr::Code(commerr::kSettingsRefused), portName() + ": " + why);
    };
    std::string why;
    switch (id) {
        case CommProperty::CommPort:
            // A lost port that has not been dropped counts as open here, since the number is still
            // the one its messages name.
            if (m_port) return whileOpen();
            if (n < 1 || n > 99) return invalid("port numbers run from 1 to 99, not " + std::to_string(n));
            m_state.port = static_cast<WORD>(n);
            return true;
        case CommProperty::DTREnable:
            if (portUsable() && !m_port->setDtr(n != 0, &why)) return portFailure(why);
            setFlag(CommStateBlock::kFlagDtr, n != 0);
            return true;
        case CommProperty::Handshaking: {
            if (n < 0 || n > 3) return invalid("handshaking is 0 to 3, not " + std::to_string(n));
            // Changed in a copy, so that a port refusing it leaves m_line as it was.
            LineSettings line = m_line;
            line.handshake = static_cast<CommHandshake>(n);
            if (portUsable() && !m_port->configure(line, &why)) return portFailure(why);
            m_line = line;
            return true;
        }
        case CommProperty::InBufferSize:
        case CommProperty::OutBufferSize:
            if (m_port) return whileOpen();
            if (n < 1) return invalid("a buffer of " + std::to_string(n) + " bytes");
            (id == CommProperty::InBufferSize ? m_state.inBufferSize : m_state.outBufferSize) = static_cast<DWORD>(n);
            return true;
        case CommProperty::Break:
            // Unlike DTR and RTS, a break is not stored for the next opening, so without a port
            // there is nothing it could act on.
            if (!portUsable()) return refuse(error, commerr::Code(commerr::kNotOpen), portName() + " is not open");
            if (!m_port->setBreak(n != 0, &why)) return portFailure(why);
            m_break = n != 0;
            return true;
        case CommProperty::InBufferCount:
        case CommProperty::OutBufferCount:
            if (n != 0) return invalid("only 0 may be written (it empties the buffer), not " + std::to_string(n));
            if (portUsable()) id == CommProperty::InBufferCount ? m_port->discardInput() : m_port->discardOutput();
            return true;
        case CommProperty::NullDiscard: setFlag(CommStateBlock::kFlagNullDiscard, n != 0); return true;
        case CommProperty::Settings: {
            auto line = ParseLineSettings(text, m_line, &why);
            if (!line) return invalid(why);
            if (portUsable() && !m_port->configure(*line, &why)) return portFailure(why);
            m_line = *line;
            return true;
        }
        case CommProperty::PortOpen: return n ? openPort(error) : closePort(error);
        case CommProperty::RThreshold:
        case CommProperty::SThreshold:
            if (n < 0) return invalid("a threshold of " + std::to_string(n));
            (id == CommProperty::RThreshold ? m_state.receiveThreshold : m_state.sendThreshold) = static_cast<WORD>(n);
            // The port takes both thresholds together, so the unchanged one is passed again.
            if (portUsable()) m_port->setThresholds(m_state.sendThreshold, m_state.receiveThreshold);
            return true;
        case CommProperty::RTSEnable:
            if (portUsable() && !m_port->setRts(n != 0, &why)) return portFailure(why);
            setFlag(CommStateBlock::kFlagRts, n != 0);
            return true;
        case CommProperty::ParityReplace:
            // The size is in UTF-8 bytes, so the one character has to be an ASCII one.
            if (text.size() > 1) return invalid("one character or none, not \"" + text + "\"");
            m_parityReplace = text;
            return true;
        case CommProperty::Output: return output(value, error);
        case CommProperty::InputLen:
            if (n < 0) return invalid("an input length of " + std::to_string(n));
            m_state.inputLength = static_cast<WORD>(n);
            return true;
        case CommProperty::EOFEnable: setFlag(CommStateBlock::kFlagEofStop, n != 0); return true;
        case CommProperty::InputMode:
            if (n != 0 && n != 1) return invalid("input mode is 0 (text) or 1 (binary), not " + std::to_string(n));
            m_state.inputMode = static_cast<WORD>(n);
            return true;
        case CommProperty::DropLateOutput: m_dropLate = n != 0; return true;
        case CommProperty::FromGamepad: m_fromGamepad = n != 0; return true;
        case CommProperty::DropQueuedSteering:
            // Writing false is accepted and does nothing.
            if (n != 0) dropQueuedSteering();
            return true;
        default: return invalid("cannot be written");
    }
}

// Compares the present number, which CommPort can change. With two controls on one number the one
// made first is answered, with none null.
CommControl* CommControl::forPort(int port) {
    for (CommControl* c : Controls())
        if (c->m_state.port == port) return c;
    return nullptr;
}

// Moves the control to the device now chosen. With no port, or no window to post to, everything
// happens before it returns; otherwise the close runs on m_closer, and reopenClosed goes on when
// kMsgPortClosed arrives.
void CommControl::reopen() {
    // The device chosen now is a new one to this control: what the name led
    // to before, and what went wrong with it, are forgotten.
    m_device.reset();
    m_devicePath.clear();
    m_lossNote.clear();
    m_lossBytes = 0;
    m_wasDown = false;
    m_break = false;
    // Nothing is lost by leaving: the path is looked up when the close is over, so the latest
    // choice is the one opened.
    if (m_closing) return;  // the close under way ends in the opening
    if (!m_port) {
        reopenClosed();
        return;
    }
    // Steering meant for the device given up goes, as at any close.
    dropQueuedSteering();
    reportSaturation(true);
    // Cleared by hand, as the report does so only when it had a burst to tell.
    m_saturated = false;
    // From here m_port is null: PortOpen reads false, and a write is refused as not open instead
    // of reaching the old device.
    std::unique_ptr<SerialPort> old = std::move(m_port);
    old->setEventHandler(nullptr);
    ++m_opening;  // events already posted for it are dropped
    HWND hwnd = window();
    if (!hwnd) {
        // No window to be told by: closed here, as a close on request is.
        old.reset();
        reopenClosed();
        return;
    }
    // Set before the thread starts, so openPort refuses for the whole time of the close.
    m_closing = true;
    publishLine(LineState::Switching);
    if (m_closer.joinable()) m_closer.join();  // over: it posted its end
    // The thread gets its own copies of number and window and takes over the port; it uses no
    // member of the control.
    const int number = m_state.port;
    try {
        m_closer = std::thread([port = std::move(old), hwnd, number]() mutable {
            const std::string path = port->path();
            const std::size_t unsent = port->lost() ? 0 : port->close();
            // Released before the message below is posted, because the UI thread may open the same
            // device as soon as it reads it.
            port.reset();
            if (unsent > 0)
                Tell(Part::line(number), Severity::Warning,
                     "serial port " + std::to_string(number) + " (" + path +
                         "): closed for the device chosen anew, with " + std::to_string(unsent) + " bytes not sent");
            ::PostMessageA(hwnd, kMsgPortClosed, 0, 0);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the close waits here instead (at most the
        // line time of a full buffer), and it is no worse than at exit.
        m_closing = false;
        // The port had been moved into the function meant for the thread; as that was destroyed
        // with the failure, the port has closed already and the new one can be opened.
        reopenClosed();
    }
}

// The second half of reopen(), run on the UI thread. Joining the closing thread is brief, as its
// message is the last thing it does, and leaves m_closer free for another one.
void CommControl::reopenClosed() {
    m_closing = false;
    if (m_closer.joinable()) m_closer.join();
    // The new choice may be no device at all, which is a state to show and not a failed opening.
    if (SerialPort::devicePathFor(m_state.port).empty()) {
        publishLine(unchosenState());
        return;
    }
    DispatchError error;
    // No caller waits for an answer here, so both outcomes are told as messages.
    if (openPort(&error)) {
        Tell(Part::line(m_state.port), Severity::Info, portName() + ": open (" + m_line.text() + ")");
        return;
    }
    Message m;
    m.part = Part::line(m_state.port);
    m.text = error.description;
    Tell(m);
}

void RegisterCommControl() {
    RegisterControlClass(kCommControlClassId, [] { return std::make_unique<CommControl>(); });
}

// True means that a control with this port number was found, not that the device opened; the
// outcome is told later, by reopenClosed.
bool ReopenCommLine(int port) {
    CommControl* control = CommControl::forPort(port);
    if (!control) return false;
    control->reopen();
    return true;
}

}  // namespace plat
