/*
 * Converts the control's settings between a CommStateBlock and its fixed 60-byte stream, one
 * direction per function. Both functions walk the fields in the same order without tags or
 * offsets, so a change of order or width in one must be matched in the other. Reading takes in all
 * fields first, then checks them, and yields a block only when every check passes; writing checks
 * nothing.
 */
#include "platform/serial/CommStateBlock.h"

#include <cstdio>

#include "platform/base/ResourceReader.h"
#include "platform/resource/ResourceWriter.h"

namespace plat {

constexpr std::size_t CommStateBlock::kStreamSize;
constexpr std::size_t CommStateBlock::kPropertyBlockSize;
constexpr DWORD CommStateBlock::kStreamSignature;
constexpr DWORD CommStateBlock::kPropertyMagic;

std::vector<std::uint8_t> CommStateBlock::serialize() const {
    ResourceWriter w;
    w.u32(kStreamSignature);
    w.u32(formatValue);
    w.u32(extentX);
    w.u32(extentY);
    w.u32(kPropertyMagic);
    w.u32(baudRate);
    w.u8(dataBits);
    w.u8(static_cast<BYTE>(parity));
    w.u8(static_cast<BYTE>(stopBits));
    w.u8(static_cast<BYTE>(handshake));
    w.u16(port);
    w.u16(flags);
    w.u32(inBufferSize);
    w.u32(outBufferSize);
    w.u16(receiveThreshold);
    w.u16(sendThreshold);
    w.u16(inputLength);
    w.u16(inputMode);
    // The last field ends at byte 49, 16 of header and 33 of property block, so the loop below
    // adds 11 zeros.
    w.u8(parityReplace);
    while (w.size() < kStreamSize) w.u8(0);
    return w.take();
}

std::optional<CommStateBlock> CommStateBlock::parse(const std::uint8_t* data, std::size_t size, std::string* error) {
    // Returns the empty optional itself, so each check can refuse in one statement; a caller may
    // pass a null error.
    auto fail = [&](const std::string& why) -> std::optional<CommStateBlock> {
        if (error) *error = "communications control state: " + why;
        return std::nullopt;
    };
    // Null data counts as 0 bytes in the message, whatever size says.
    if (data == nullptr || size < kStreamSize)
        return fail("stream of " + std::to_string(data ? size : 0) + " bytes, " + std::to_string(kStreamSize) +
                    " needed");
    ResourceReader r(ResourceSpan(data, kStreamSize));
    CommStateBlock s;
    DWORD signature = 0, magic = 0;
    // These codes stay raw bytes until their ranges are checked, so no enum ever holds a value it
    // doesn't name.
    BYTE parity = 0, stopBits = 0, handshake = 0;
    // The size check above makes every read below succeed.
    r.readU32(&signature);
    r.readU32(&s.formatValue);
    r.readU32(&s.extentX);
    r.readU32(&s.extentY);
    r.readU32(&magic);
    r.readU32(&s.baudRate);
    r.readU8(&s.dataBits);
    r.readU8(&parity);
    r.readU8(&stopBits);
    r.readU8(&handshake);
    r.readU16(&s.port);
    r.readU16(&s.flags);
    r.readU32(&s.inBufferSize);
    r.readU32(&s.outBufferSize);
    r.readU16(&s.receiveThreshold);
    r.readU16(&s.sendThreshold);
    r.readU16(&s.inputLength);
    r.readU16(&s.inputMode);
    r.readU8(&s.parityReplace);

    char buf[64];
    // Signature and magic come before the settings, so a foreign stream is refused as such and not
    // for some meaningless speed.
    if (signature != kStreamSignature) {
        std::snprintf(buf, sizeof buf, "bad stream signature 0x%08X", static_cast<unsigned>(signature));
        return fail(buf);
    }
    if (magic != kPropertyMagic) {
        std::snprintf(buf, sizeof buf, "bad property-block magic 0x%08X", static_cast<unsigned>(magic));
        return fail(buf);
    }
    if (s.baudRate == 0) return fail("line speed 0");
    // to_string widens the byte to int, so 9 reads "data bits 9".
    if (s.dataBits < 4 || s.dataBits > 8) return fail("data bits " + std::to_string(s.dataBits));
    if (parity > 4) return fail("parity code " + std::to_string(parity));
    if (stopBits > 2) return fail("stop-bit code " + std::to_string(stopBits));
    if (handshake > 3) return fail("handshake code " + std::to_string(handshake));
    if (s.inputMode > 1) return fail("input mode " + std::to_string(s.inputMode));
    // Port, flags, thresholds and input length are kept as read, without a range check.
    if (s.inBufferSize == 0 || s.outBufferSize == 0) return fail("empty buffer size");
    s.parity = static_cast<CommParity>(parity);
    s.stopBits = static_cast<CommStopBits>(stopBits);
    s.handshake = static_cast<CommHandshake>(handshake);
    return s;
}

}  // namespace plat
