/*
 * Checks two binary formats byte by byte: the dialog-init record list and the 60-byte serial-port
 * state stream. The tests write known values, compare the result with literal bytes or offsets,
 * then parse it back, so a mistake shared by writer and parser still shows. Damaged input is made
 * by cutting good data at each length or by overwriting chosen bytes. It must be refused, and the
 * error text is compared where a case names one.
 */
#include <gtest/gtest.h>

#include "platform/serial/CommStateBlock.h"
#include "platform/resource/ResourceDialogInit.h"
#include "platform/resource/ResourceWriter.h"

using plat::CommStateBlock;
using plat::DialogInitRecord;
using plat::ResourceDialogInit;
using plat::ResourceSpan;

namespace {

TEST(ResDialogInit, RoundTripAndLayout) {
    const std::vector<DialogInitRecord> records = {{1001, 0x0376, {1, 2, 3, 4, 5}}, {7, 0x0401, {}}};
    std::string error;
    auto bytes = ResourceDialogInit::write(records, &error);
    ASSERT_TRUE(bytes) << error;
    // A record is a WORD id, a second WORD, a DWORD length and that many bytes, all little-endian:
    // 1001 is 0x03E9, stored as E9 03. The second record has length 0, so nothing follows its
    // header. The last WORD 0 ends the list, giving 13 + 8 + 2 = 23 bytes.
    const std::vector<std::uint8_t> expected = {0xE9, 0x03, 0x76, 0x03, 5, 0, 0, 0, 1, 2, 3, 4,
                                                5,    7,    0,    1,    4, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(*bytes, expected);
    auto back = ResourceDialogInit::parse(ResourceSpan(*bytes), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, records);
}

TEST(ResDialogInit, MalformedDataRefused) {
    // The full image is 8 + 60 + 2 = 70 bytes. Lengths 68 and 69 hold the whole record but lack a
    // complete terminator, so they must fail too.
    auto full = *ResourceDialogInit::write({{1001, 0x0376, std::vector<std::uint8_t>(60, 0xAB)}}, nullptr);
    for (std::size_t n = 0; n < full.size(); ++n) {
        std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        std::string error;
        EXPECT_FALSE(ResourceDialogInit::parse(ResourceSpan(prefix.data(), prefix.size()), &error)) << n;
        EXPECT_FALSE(error.empty());
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* errorPart;
    };
    // A length of 0xFFFFFFFF would wrap if it were added to a 32-bit offset, so it must be
    // compared with the bytes left. Record numbers in the messages count from 0.
    const Case cases[] = {
        {"empty", {}, "no terminator"},
        {"length past end", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, "past end"},
        {"header cut", {1, 0, 0x76, 3, 4}, "header past end"},
        {"length one past the end", {1, 0, 0x76, 3, 3, 0, 0, 0, 1, 2}, "record 0: 3 bytes past end (2 left)"},
        {"second record cut after a good one",
         {1, 0, 0x76, 3, 1, 0, 0, 0, 9, 2, 0, 0x76, 3, 8, 0},
         "record 1: header past end"},
        {"good record without a terminator", {1, 0, 0x76, 3, 1, 0, 0, 0, 9}, "no terminator"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ResourceDialogInit::parse(ResourceSpan(c.bytes.data(), c.bytes.size()), &error)) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }
    std::string error;
    // Id 0 would be read back as the terminator and hide what follows, so the writer refuses it.
    EXPECT_FALSE(ResourceDialogInit::write({{0, 1, {}}}, &error));
    EXPECT_NE(error.find("control id 0"), std::string::npos);
}

TEST(ResCommStateBlock, SerializesTheDocumentedLayout) {
    CommStateBlock s;
    s.baudRate = 2400;
    s.dataBits = 7;
    s.parity = plat::CommParity::Even;
    s.stopBits = plat::CommStopBits::Two;
    s.handshake = plat::CommHandshake::RtsCts;
    s.port = 3;
    s.flags = CommStateBlock::kFlagDtr | CommStateBlock::kFlagRts;
    s.inBufferSize = 1024;
    s.outBufferSize = 512;
    s.inputMode = 1;
    const auto bytes = s.serialize();
    ASSERT_EQ(bytes.size(), 60u);
    const std::uint8_t* p = bytes.data() + 16;  // the property block
    // The cast keeps a top byte of 0x80 or more out of the sign bit of an int, and makes the
    // result unsigned for the comparisons below.
    auto u32 = [](const std::uint8_t* q) { return q[0] | q[1] << 8 | q[2] << 16 | static_cast<DWORD>(q[3]) << 24; };
    EXPECT_EQ(u32(p), 0x648A5601u);
    EXPECT_EQ(u32(p + 4), 2400u);
    EXPECT_EQ(p[8], 7);
    EXPECT_EQ(p[9], 2);
    EXPECT_EQ(p[10], 2);
    EXPECT_EQ(p[11], 2);
    EXPECT_EQ(p[12], 3);
    EXPECT_EQ(p[14], 3);
    EXPECT_EQ(u32(p + 16), 1024u);
    EXPECT_EQ(u32(p + 20), 512u);
    EXPECT_EQ(p[30], 1);
    EXPECT_EQ(p[32], '?');
    std::string error;
    auto back = CommStateBlock::parse(bytes.data(), bytes.size(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->serialize(), bytes);
}

TEST(ResCommStateBlock, RefusesDamagedOrImpossibleState) {
    const auto good = CommStateBlock().serialize();
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
        const char* errorPart;
    };
    // Offsets count from the start of the stream, so the property block adds 16: data bits at 8
    // become 24, input mode at 30 becomes 46. Byte 3 is the top byte of the little-endian
    // signature.
    const Case cases[] = {
        {"stream signature", 0, 0x00, "stream signature"},
        {"signature's high byte", 3, 0x13, "bad stream signature 0x13344321"},
        {"property magic", 16, 0x00, "magic"},
        {"magic's high byte", 19, 0x65, "bad property-block magic 0x658A5601"},
        {"receive buffer 0", 33, 0, "empty buffer size"},   // 1024 = 0x400
        {"transmit buffer 0", 37, 0, "empty buffer size"},  // 512 = 0x200
        {"zero speed", 20, 0x00, "line speed 0"},           // 9600 = 0x2580: clear both low bytes below
        {"data bits 9", 24, 9, "data bits 9"},
        {"data bits 3", 24, 3, "data bits 3"},
        {"parity 5", 25, 5, "parity"},
        {"stop bits 3", 26, 3, "stop-bit"},
        {"handshake 4", 27, 4, "handshake"},
        {"input mode 2", 46, 2, "input mode"},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        bytes[c.offset] = c.value;
        // 9600 is stored as 80 25 00 00, and clearing offset 20 alone would leave 0x2500, a
        // nonzero speed.
        if (c.offset == 20) bytes[21] = 0;
        std::string error;
        EXPECT_FALSE(CommStateBlock::parse(bytes.data(), bytes.size(), &error)) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<std::uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(CommStateBlock::parse(prefix.data(), prefix.size(), nullptr)) << n;
    }
}

// The format value and the extents are the control's own business: any
// value is taken and written back as it was read, and bytes after the 60
// are never looked at.
TEST(ResCommStateBlock, FieldsNobodyInterpretsAreKeptAsRead) {
    const DWORD values[] = {0, 1, 8, 0x7FFFFFFF, 0xFFFFFFFF};
    for (DWORD v : values) {
        CommStateBlock s;
        s.formatValue = v;
        s.extentX = v;
        // The complement keeps the two extents different, so a parser that swaps them fails: v = 1
        // gives 0xFFFFFFFE here.
        s.extentY = ~v;
        auto bytes = s.serialize();
        bytes.push_back(0xEE);  // one byte more than the stream
        std::string error;
        auto back = CommStateBlock::parse(bytes.data(), bytes.size(), &error);
        ASSERT_TRUE(back) << v << ": " << error;
        EXPECT_EQ(back->formatValue, v);
        EXPECT_EQ(back->extentX, v);
        EXPECT_EQ(back->extentY, ~v);
        bytes.pop_back();
        EXPECT_EQ(back->serialize(), bytes) << v;
    }
}

}  // namespace
