// The persisted state of the communications control: the stream that a
// dialog's initialisation data hand to the control with WM_OCC_LOADFROMSTREAM.
// All values little-endian.
//
// Stream (60 bytes):
//   offset size
//    0     4   0x12344321  stream signature
//    4     4   format value, kept as read (8)
//    8     4   control width, hundredths of a millimetre
//   12     4   control height, hundredths of a millimetre
//   16    44   property block:
//                0  4  0x648A5601  property-block magic
//                4  4  line speed, bit/s
//                8  1  data bits (4..8)
//                9  1  parity: 0 none, 1 odd, 2 even, 3 mark, 4 space
//               10  1  stop bits: 0 one, 1 one and a half, 2 two
//               11  1  handshaking: 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
//               12  2  port number (1 = the first port)
//               14  2  flags: bit 0 DTR on, bit 1 RTS on, bit 2 stop input
//                      at end-of-file, bit 3 discard NUL bytes
//               16  4  receive buffer, bytes
//               20  4  transmit buffer, bytes
//               24  2  receive threshold (bytes that raise a receive event)
//               26  2  send threshold
//               28  2  input length (0: read all)
//               30  2  input mode: 0 text, 1 binary
//               32  1  parity-error replacement character
//               33 11  reserved, zero
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace plat {

enum class CommParity : BYTE { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class CommStopBits : BYTE { One = 0, OneAndHalf = 1, Two = 2 };
enum class CommHandshake : BYTE { None = 0, XonXoff = 1, RtsCts = 2, Both = 3 };

struct CommStateBlock {
    static constexpr std::size_t kStreamSize = 60;
    static constexpr std::size_t kPropertyBlockSize = 44;
    static constexpr DWORD kStreamSignature = 0x12344321;
    static constexpr DWORD kPropertyMagic = 0x648A5601;
    static constexpr WORD kFlagDtr = 0x0001;
    static constexpr WORD kFlagRts = 0x0002;
    static constexpr WORD kFlagEofStop = 0x0004;
    static constexpr WORD kFlagNullDiscard = 0x0008;

    DWORD formatValue = 8;
    DWORD extentX = 1005;
    DWORD extentY = 1005;
    DWORD baudRate = 9600;
    BYTE dataBits = 8;
    CommParity parity = CommParity::None;
    CommStopBits stopBits = CommStopBits::One;
    CommHandshake handshake = CommHandshake::None;
    WORD port = 1;
    WORD flags = kFlagDtr;
    DWORD inBufferSize = 1024;
    DWORD outBufferSize = 512;
    WORD receiveThreshold = 0;
    WORD sendThreshold = 0;
    WORD inputLength = 0;
    WORD inputMode = 0;
    BYTE parityReplace = '?';

    std::vector<std::uint8_t> serialize() const;
    // Refuses, with a reason: fewer than 60 bytes, a wrong signature or magic,
    // and settings no serial line can take (zero speed, data bits outside
    // 4..8, unknown parity, stop-bit, handshake or input-mode codes, empty
    // buffers). Bytes after the 60 are not read.
    static std::optional<CommStateBlock> parse(const std::uint8_t* data, std::size_t size, std::string* error);
};

}  // namespace plat
