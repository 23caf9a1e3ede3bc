/*
 * Turns a communications control's settings into a fixed-size byte stream and back. Serialize
 * writes the fields in a fixed order and fills the rest with zeros. Parse reads them in the same
 * order, then checks the two marker values and the ranges. Serialize checks nothing, so ranges are
 * enforced on reading only. The two field lists stand apart: a change of order or width in one
 * needs the same change in the other.
 */
#include "platform/hosting/CommStateBlock.h"

#include <cstdio>

#include "platform/resource/ResourceReader.h"
#include "platform/resource/ResourceWriter.h"

namespace plat {

constexpr std::size_t CommStateBlock::kStreamSize;
constexpr std::size_t CommStateBlock::kPropertyBlockSize;
constexpr DWORD CommStateBlock::kStreamSignature;
constexpr DWORD CommStateBlock::kPropertyMagic;

std::vector<std::uint8_t> CommStateBlock::Serialize() const {
    ResourceWriter w;
    w.U32(kStreamSignature);
    w.U32(formatValue);
    w.U32(extentX);
    w.U32(extentY);
    w.U32(kPropertyMagic);
    w.U32(baudRate);
    w.U8(dataBits);
    w.U8(static_cast<BYTE>(parity));
    w.U8(static_cast<BYTE>(stopBits));
    w.U8(static_cast<BYTE>(handshake));
    w.U16(port);
    w.U16(flags);
    w.U32(inBufferSize);
    w.U32(outBufferSize);
    w.U16(receiveThreshold);
    w.U16(sendThreshold);
    w.U16(inputLength);
    w.U16(inputMode);
    // The last stored field, at byte 48: the signature, format, extents and magic take 20 bytes,
    // the fields from baudRate to inputMode 28. Zeros follow from byte 49.
    w.U8(parityReplace);
    while (w.size() < kStreamSize) w.U8(0);
    return w.Take();
}

std::optional<CommStateBlock> CommStateBlock::Parse(const std::uint8_t* data, std::size_t size, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<CommStateBlock> {
        if (error) *error = "communications control state: " + why;
        return std::nullopt;
    };
    if (data == nullptr || size < kStreamSize)
        return fail("stream of " + std::to_string(data ? size : 0) + " bytes, " + std::to_string(kStreamSize) +
                    " needed");
    // Bytes past kStreamSize are ignored, so a longer stream parses like its first kStreamSize
    // bytes.
    ResourceReader r(ResourceSpan(data, kStreamSize));
    CommStateBlock s;
    DWORD signature = 0, magic = 0;
    // These codes land in plain bytes first, so that one out of range is refused before it is cast
    // to its enum.
    BYTE parity = 0, stopBits = 0, handshake = 0;
    // The size check above makes every read below succeed.
    r.ReadU32(&signature);
    r.ReadU32(&s.formatValue);
    r.ReadU32(&s.extentX);
    r.ReadU32(&s.extentY);
    r.ReadU32(&magic);
    r.ReadU32(&s.baudRate);
    r.ReadU8(&s.dataBits);
    r.ReadU8(&parity);
    r.ReadU8(&stopBits);
    r.ReadU8(&handshake);
    r.ReadU16(&s.port);
    r.ReadU16(&s.flags);
    r.ReadU32(&s.inBufferSize);
    r.ReadU32(&s.outBufferSize);
    r.ReadU16(&s.receiveThreshold);
    r.ReadU16(&s.sendThreshold);
    r.ReadU16(&s.inputLength);
    r.ReadU16(&s.inputMode);
    r.ReadU8(&s.parityReplace);

    char buf[64];
    if (signature != kStreamSignature) {
        std::snprintf(buf, sizeof buf, "bad stream signature 0x%08X", static_cast<unsigned>(signature));
        return fail(buf);
    }
    if (magic != kPropertyMagic) {
        std::snprintf(buf, sizeof buf, "bad property-block magic 0x%08X", static_cast<unsigned>(magic));
        return fail(buf);
    }
    // The first check that fails gives the reason: data bits 9 with parity code 7 reports only the
    // data bits. Port, flags, thresholds, input length and the padding are taken as they come.
    if (s.baudRate == 0) return fail("line speed 0");
    if (s.dataBits < 4 || s.dataBits > 8) return fail("data bits " + std::to_string(s.dataBits));
    if (parity > 4) return fail("parity code " + std::to_string(parity));
    if (stopBits > 2) return fail("stop-bit code " + std::to_string(stopBits));
    if (handshake > 3) return fail("handshake code " + std::to_string(handshake));
    if (s.inputMode > 1) return fail("input mode " + std::to_string(s.inputMode));
    if (s.inBufferSize == 0 || s.outBufferSize == 0) return fail("empty buffer size");
    s.parity = static_cast<CommParity>(parity);
    s.stopBits = static_cast<CommStopBits>(stopBits);
    s.handshake = static_cast<CommHandshake>(handshake);
    return s;
}

}  // namespace plat
