// The communications control: the hosted control of class id
// "{648A5600-2C6E-101B-82B6-000000000014}", a serial port behind 25
// properties and one event.
//
// Implements: the properties by dispatch id (below), its state from the
// 60-byte stream of the dialog's initialisation data, the OnComm event
// (dispatch id 1) for the send and receive thresholds, and a window that is
// never visible and never keeps the keyboard focus (a serial port has
// nothing to show, and as a tab stop it would take Enter away from the
// dialog's buttons). Does not implement: acting on EOFEnable or
// ParityReplace (kept and read back only), or the line timeouts of other
// serial controls.
//
//   id type    property        id type    property
//    1 bool    CDHolding  (ro)  16 bool    NullDiscard
//    3 i4      CommID     (ro)  17 i2      OutBufferSize
//    4 i2      CommPort         18 i2      OutBufferCount (0 discards)
//    5 bool    CTSHolding (ro)  19 string  Settings
//    7 bool    DSRHolding (ro)  20 bool    PortOpen
//    9 bool    DTREnable        21 i2      RThreshold
//   10 i4      CommEvent  (ro)  22 bool    RTSEnable
//   11 i2      Handshaking      23 string  ParityReplace
//   12 i2      InBufferSize     24 i2      SThreshold
//   13 bool    Break            25 variant Output     (wo)
//   14 i2      InBufferCount    26 variant Input      (ro)
//      (0 discards)             27 i2      InputLen
//                               28 bool    EOFEnable
//                               29 i4      InputMode
//
// and one of this platform's own:
//
//  256 bool    DropLateOutput: Output written while it is true is steering,
//              worth sending only now. It is taken only while what waits
//              ahead of it would be on the line within half a second, and
//              otherwise dropped and counted; each burst of drops is told
//              once on stderr, as the line being saturated, when it is over.
//              Other Output waits its turn while the transmit buffer has
//              room and is refused at once when it has none.
//  257 bool    DropQueuedSteering (wo): writing true drops the steering
//              Output still waiting whole in the transmit buffer (the hand
//              let go), counted and told as the drops above. A close, a
//              reopening for a new device, and the control's end drop it
//              too.
//  258 bool    FromGamepad: Output written while it is true comes from the
//              game controller (its stick's letters, or its buttons' bytes);
//              the status strip names it as the command's source.
//
// Refusals carry 0x800A0000 | number and a text naming the port, the device
// path and the system's reason.
//
// A new choice of device (ReopenCommLine, Serial.h) closes the port on a
// thread of its own, since a close lets what waits go out first, then
// opens the device now chosen with its identity learnt afresh; commands
// meanwhile are refused as the line switching. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/hosting/HostedControl.h"
#include "platform/serial/CommStateBlock.h"
#include "platform/serial/Serial.h"
#include "platform/serial/SerialPort.h"
#include "platform/status/DeviceStatus.h"

namespace plat {

constexpr const char* kCommControlClassId = "{648A5600-2C6E-101B-82B6-000000000014}";

namespace commerr {
constexpr long kInvalidValue = 380;
constexpr long kReadOnly = 383;
constexpr long kWriteOnly = 394;
constexpr long kPortAlreadyOpen = 8005;
constexpr long kPortUnavailable = 8002;
constexpr long kDeviceLost = 8010;
constexpr long kNotOpen = 8012;
constexpr long kSettingsRefused = 8015;
constexpr long kTransmit = 8020;
constexpr long Code(long number) { return static_cast<long>(0x800A0000u | static_cast<unsigned long>(number)); }
}  // namespace commerr

// The control's properties by their dispatch ids.
enum class CommProperty : long {
    CDHolding = 1,
    CommID = 3,
    CommPort = 4,
    CTSHolding = 5,
    DSRHolding = 7,
    DTREnable = 9,
    CommEvent = 10,
    Handshaking = 11,
    InBufferSize = 12,
    Break = 13,
    InBufferCount = 14,
    NullDiscard = 16,
    OutBufferSize = 17,
    OutBufferCount = 18,
    Settings = 19,
    PortOpen = 20,
    RThreshold = 21,
    RTSEnable = 22,
    ParityReplace = 23,
    SThreshold = 24,
    Output = 25,
    Input = 26,
    InputLen = 27,
    EOFEnable = 28,
    InputMode = 29,
    // This platform's own, beyond the control's 25: steering that would
    // reach the line late is dropped (and told) rather than queued.
    DropLateOutput = 256,
    DropQueuedSteering = 257,
    FromGamepad = 258,
};
constexpr long kDropLateOutputId = static_cast<long>(CommProperty::DropLateOutput);
constexpr long kDropQueuedSteeringId = static_cast<long>(CommProperty::DropQueuedSteering);
constexpr long kFromGamepadId = static_cast<long>(CommProperty::FromGamepad);

// CommEvent values.
constexpr long kCommEventSend = 1;
constexpr long kCommEventReceive = 2;

class CommControl : public HostedControl {
public:
    CommControl();
    ~CommControl() override;

    bool loadState(const std::uint8_t* data, std::size_t size, std::string* error) override;
    bool invoke(long dispid, UINT kind, const VARIANT* args, UINT argCount, VARIANT* result,
                DispatchError* error) override;

    // The open port, or null; for tests that look underneath.
    SerialPort* port() const { return m_port.get(); }

    // Closes the port (its terminal given back as found), forgets the
    // device its name led to, and opens the device chosen now, once the
    // close is over; see ReopenCommLine.
    void reopen();
    // The control of port n, or null (the first made, when several are).
    static CommControl* forPort(int port);

protected:
    LRESULT windowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void onCreated() override;

private:
    bool openPort(DispatchError* error);
    // The reopening's second half, on the UI thread once the old port is closed.
    void reopenClosed();
    bool closePort(DispatchError* error);
    bool output(const VARIANT& value, DispatchError* error);
    bool input(VARIANT* result, DispatchError* error);
    // The two halves of invoke, for a property known to be readable
    // (writable) and a value already checked against its type.
    bool getProperty(CommProperty id, VARIANT* result, DispatchError* error);
    bool putProperty(CommProperty id, const VARIANT& value, long number, const std::string& text,
                     const std::string& name, DispatchError* error);
    bool portUsable() const { return m_port && !m_port->lost(); }
    // Keeps what a lost port said about its loss, and lets it go.
    void dropLostPort();
    // What a loss tells of the device the name led to.
    void noteLoss();
    // One line on stderr for a finished burst of dropped steering commands
    // (with evenIfOpen, for the one going on as well).
    void reportSaturation(bool evenIfOpen);
    // Drops the steering still waiting in the port's buffer, shown as the
    // saturation late steering makes.
    void dropQueuedSteering();
    // "serial port 1 (/dev/serial/by-id/..., a link to /dev/ttyUSB0)".
    std::string portName() const;
    SerialOptions options() const;
    // The line as the status strip shows it.
    void publishLine(LineState state, const std::string& reason = {}) const;
    // The state of a line with no device to open: not chosen, or none.
    LineState unchosenState() const;
    void noteWrite(WriteResult written, const std::vector<std::uint8_t>& bytes);
    // The state of a port that takes writes: held with what waits, saturated
    // while a burst of drops goes on, else open (or open again).
    void publishUsable();
    // A network line's news from its writer: down (told by the next refused
    // command, or with its return) and up (open, or open again).
    void lineDown();
    void lineUp();
    // "open again", told (Good) with an outage no refusal told.
    void reportOpenAgain(const std::string& outage) const;

    CommStateBlock m_state;
    LineSettings m_line;
    bool m_break = false;
    long m_commEvent = 0;
    std::string m_parityReplace = "?";
    bool m_dropLate = false;
    bool m_fromGamepad = false;
    std::unique_ptr<SerialPort> m_port;
    // The device the port's name led to when it was first opened.
    std::optional<DeviceIdentity> m_device;
    std::string m_devicePath;
    // The last loss, until the port opens again: every refusal meanwhile
    // names it, so that repeated refusals read alike and are counted, not
    // reprinted. m_lossBytes > 0: bytes went with it that no refusal told.
    std::string m_lossNote;
    std::size_t m_lossBytes = 0;
    // Refused or lost since the last opening: the next one is told.
    bool m_wasDown = false;
    // Whether the line's being up has reached this control (a network line
    // connects on the port's thread; its news comes as a message).
    bool m_upSeen = false;
    // A refusal told the present (or last) outage of a network line.
    bool m_outageTold = true;
    LineState m_shownOpen = LineState::Open;
    // A burst of dropped steering commands goes on; writesDropped() at its start.
    bool m_saturated = false;
    std::size_t m_burstBase = 0;
    // Each opening's number: events of a port closed since are not this one's.
    std::uintptr_t m_opening = 0;
    // A port given back on its own thread for a reopening; the next port
    // opens once it is over.
    std::thread m_closer;
    bool m_closing = false;
};

}  // namespace plat
