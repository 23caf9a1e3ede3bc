// The settings of a serial line: speed, character frame and flow control,
// and their text form "speed,parity,data bits,stop bits" ("2400,n,8,1").
#pragma once

#include <optional>
#include <string>

#include "platform/serial/CommStateBlock.h"

namespace plat {

struct LineSettings {
    unsigned long baud = 9600;
    int dataBits = 8;  // 4..8 as stored; a line takes 5..8
    CommParity parity = CommParity::None;
    CommStopBits stopBits = CommStopBits::One;
    CommHandshake handshake = CommHandshake::None;

    // Bits on the wire for one character: start, data, parity and stop bits
    // (one and a half counted as two, the longer bound).
    int bitsPerCharacter() const;
    // What "2400,n,8,1" looks like for these settings.
    std::string text() const;

    bool operator==(const LineSettings& o) const {
        return baud == o.baud && dataBits == o.dataBits && parity == o.parity && stopBits == o.stopBits &&
               handshake == o.handshake;
    }
};

// Parses "speed,parity,data bits,stop bits": a decimal speed the system's
// serial driver offers (50 .. 4000000), parity one of n e o m s (either
// case), data bits 4..8, stop bits 1, 1.5 or 2. Spaces around a field are
// allowed; nothing else is. A malformed text is refused with a reason that
// quotes it; the handshake is not part of the text and is left as in base.
std::optional<LineSettings> ParseLineSettings(const std::string& text, const LineSettings& base, std::string* error);

// Whether the speed is one the system's serial driver offers.
bool IsSupportedLineSpeed(unsigned long baud);

}  // namespace plat
