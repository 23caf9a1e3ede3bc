// The program's own resources, as the dialog manager and the framework will
// find them in the registry.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/unit/support/OutsideFiles.h"
#include "platform/serial/CommStateBlock.h"
#include "platform/gdi/Gdi.h"
#include "platform/resource/DialogTemplateParser.h"
#include "platform/resource/ResourceDialogInit.h"
#include "platform/base/ResourceReader.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceStringTable.h"
#include "platform/resource/VersionInfo.h"
#include "res/Resources.h"
#include "res/resource.h"

using plat::DialogTemplate;
using plat::DialogTemplateForm;
using plat::NameOrOrdinal;
using plat::ResourceSpan;

namespace {

// Checks the embedded dialogs, strings, control init data, version block and icon twice over: as
// raw bytes at computed offsets, and through the parsers and loaders that read them. The fixture
// registers the resources, and each test then looks them up by type and id. The registry and the
// chosen interface language are shared by the whole process, and a lookup that names no language
// depends on that choice. Tests that switch the language therefore end by setting Chinese again,
// which the Chinese texts expected elsewhere rely on. The last two tests need no fixture: one
// drives the language choice from the environment, the other fills the registry with its own
// entries.
class ResProgram : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so registration is repeated many times in one process.
    // That works only while registering again leaves the existing entries as they are, which a
    // test further down checks.
    void SetUp() override { RegisterProgramResources(); }
};

// One expected dialog item. Extended style, help id and creation data have no field here because
// ExpectItems demands zero or empty for them; an item that needs one of these must first get a
// field.
struct ItemExpectation {
    NameOrOrdinal windowClass;
    int id;
    SHORT x, y, cx, cy;
    NameOrOrdinal title;
    DWORD style;
};

// Compares the items by position, so the order in the template counts as well as the content. The
// size assertion comes first because it returns from this helper before the loop can index past
// the shorter list. It does not end the calling test, which goes on after the call.
void ExpectItems(const DialogTemplate& d, const std::vector<ItemExpectation>& want) {
    ASSERT_EQ(d.items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const auto& g = d.items[i];
        const auto& w = want[i];
        EXPECT_TRUE(g.windowClass == w.windowClass) << g.windowClass.str();
        EXPECT_EQ(g.id, w.id);
        EXPECT_EQ(g.x, w.x);
        EXPECT_EQ(g.y, w.y);
        EXPECT_EQ(g.cx, w.cx);
        EXPECT_EQ(g.cy, w.cy);
        // The kind is compared on its own too, so a failure shows when an ordinal, a string or no
        // title at all was stored in place of another, which the printed text may not reveal.
        EXPECT_EQ(g.title.kind, w.title.kind);
        EXPECT_TRUE(g.title == w.title) << g.title.str();
        EXPECT_EQ(g.style, w.style);
        EXPECT_EQ(g.exStyle, 0u);
        EXPECT_EQ(g.helpId, 0u);
        EXPECT_TRUE(g.creationData.empty());
    }
}

TEST_F(ResProgram, AboutBoxTemplate100) {
    std::string error;
    auto d = plat::LoadDialogTemplate(IDD_ABOUTBOX, &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->form, DialogTemplateForm::Classic);
    EXPECT_EQ(d->style, 0x80C800C0u);
    EXPECT_EQ(d->exStyle, 0u);
    EXPECT_EQ(d->x, 0);
    EXPECT_EQ(d->y, 0);
    EXPECT_EQ(d->cx, 235);
    EXPECT_EQ(d->cy, 55);
    EXPECT_TRUE(d->menu.isNone());
    EXPECT_TRUE(d->windowClass.isNone());
    EXPECT_EQ(d->caption, "关于 Pelmora");
    ASSERT_TRUE(d->hasFont());
    EXPECT_EQ(d->font.pointSize, 9);
    EXPECT_EQ(d->font.face, "宋体");
    // The class shared by the first three items, which also share the id -1. Position is thus the
    // only thing that tells them apart by key, and the list below must keep the template's order.
    const auto S = NameOrOrdinal::fromOrdinal(0x0082);
    ExpectItems(*d, {
                        {S, -1, 11, 17, 20, 20, NameOrOrdinal::fromOrdinal(128), 0x50000003},
                        {S, -1, 40, 10, 119, 8, NameOrOrdinal::fromString("Pelmora 1.0 版"), 0x50020080},
                        {S, -1, 40, 25, 119, 8, NameOrOrdinal::fromString("摄像机云台控制台"), 0x50020000},
                        {NameOrOrdinal::fromOrdinal(0x0080), 1, 178, 7, 50, 14, NameOrOrdinal::fromString("确定"),
                         0x50030001},
                    });
}

// Finds the first item by arithmetic instead of through the parser, so a parser that misread the
// id and a template that stored it wrongly could not cancel out. An id of -1 in 16 bits is two
// bytes of 0xFF.
TEST_F(ResProgram, AboutBoxStaticIdsAreStoredAsFFFF) {
    auto bytes = plat::FindResource(RT_DIALOG, IDD_ABOUTBOX);
    ASSERT_TRUE(bytes);
    // The first item follows the header, the empty menu and class, the caption
    // and the font, aligned to 4; its id sits 16 bytes into it.
    const std::size_t caption = 18 + 2 + 2;
    // The caption starts at byte 22 and has 10 UTF-16 units plus a terminator, 22 bytes, so the
    // font begins at 44. Counting UTF-8 bytes would give a wrong offset, as each Chinese character
    // takes three there and one unit here.
    const std::size_t font = caption + (std::u16string(u"关于 Pelmora").size() + 1) * 2;
    // The font is a 2-byte point size and a face name of two characters and a terminator: 44 + 2 +
    // 6 = 52. Adding 3 before the division rounds up to a multiple of 4, and 52 already is one, so
    // the id lies at bytes 68 and 69.
    const std::size_t item = (font + 2 + 3 * 2 + 3) / 4 * 4;
    // Must stay ahead of the two reads below, which index the raw bytes with no check of their
    // own.
    ASSERT_GT(bytes->size, item + 18);
    EXPECT_EQ(bytes->data[item + 16], 0xFF);
    EXPECT_EQ(bytes->data[item + 17], 0xFF);
}

// Reads the template twice: through the parser with the extended form given, then field by field
// from the same bytes. The second pass shows that the header itself is laid out as expected,
// whatever the parser makes of it.
TEST_F(ResProgram, MainDialogTemplate102) {
    std::string error;
    auto bytes = plat::FindResource(RT_DIALOG, IDD_PELMORA_DIALOG);
    ASSERT_TRUE(bytes);
    auto d = plat::DialogTemplateParser::parse(*bytes, &error, DialogTemplateForm::Extended);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->style, 0x90C800C0u);
    EXPECT_EQ(d->exStyle, 0x00040000u);
    EXPECT_EQ(d->helpId, 0u);
    EXPECT_EQ(d->x, 0);
    EXPECT_EQ(d->y, 0);
    EXPECT_EQ(d->cx, 431);
    EXPECT_EQ(d->cy, 393);
    EXPECT_TRUE(d->menu.isNone());
    EXPECT_TRUE(d->windowClass.isNone());
    EXPECT_EQ(d->caption, "Pelmora");
    ASSERT_TRUE(d->hasFont());
    EXPECT_EQ(d->font.pointSize, 9);
    EXPECT_EQ(d->font.weight, 0);
    EXPECT_FALSE(d->font.italic);
    EXPECT_EQ(d->font.charset, 1);
    EXPECT_EQ(d->font.face, "宋体");
    ExpectItems(*d, {
                        {NameOrOrdinal::fromString("{648A5600-2C6E-101B-82B6-000000000014}"), 1001, 335, 328, 25, 25,
                         NameOrOrdinal::none(), 0x50010000},
                        {NameOrOrdinal::fromOrdinal(0x0080), 1000, 216, 332, 114, 19,
                         NameOrOrdinal::fromString("回车进行摄向头控制"), 0x50010000},
                    });
    // The header at its documented offsets: version, signature, help id,
    // extended style, style, count, rectangle.
    plat::ResourceReader r(*bytes);
    WORD ver, sig, count;
    DWORD help, ex, style;
    SHORT x, y, cx, cy;
    // The order of the calls is the layout, 26 bytes in all, and && keeps it from left to right.
    // In this form the extended style comes before the style, the reverse of the classic header. A
    // short read stops the chain and the assertion leaves the test, so no unset variable is
    // compared.
    ASSERT_TRUE(r.readU16(&ver) && r.readU16(&sig) && r.readU32(&help) && r.readU32(&ex) && r.readU32(&style) &&
                r.readU16(&count) && r.readI16(&x) && r.readI16(&y) && r.readI16(&cx) && r.readI16(&cy));
    EXPECT_EQ(ver, 1);
    EXPECT_EQ(sig, 0xFFFF);
    EXPECT_EQ(help, 0u);
    EXPECT_EQ(ex, 0x00040000u);
    EXPECT_EQ(style, 0x90C800C0u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(cx, 431);
    EXPECT_EQ(cy, 393);
}

// String ids are stored sixteen to a block: 101 / 16 + 1 = 7 and 101 % 16 = 5. Among the missing
// ids, 100, 102 and 111 are empty slots of that same block, while 0 and 0xFFFF belong to other
// blocks. 0x10065 is 101 with a bit set above the low 16, so it catches a lookup that cuts the id
// down to a WORD.
TEST_F(ResProgram, String101AndMissingStrings) {
    EXPECT_EQ(plat::LoadStringUtf8(IDS_ABOUTBOX), "关于 Pelmora(&A)...");
    for (UINT missing : {0u, 100u, 102u, 111u, 0xFFFFu, 0x10065u})
        EXPECT_EQ(plat::LoadStringUtf8(missing), "") << missing;
    // Block 7 holds id 101 at index 5, counted in UTF-16 units, unterminated.
    auto block = plat::FindResource(RT_STRING, 7);
    ASSERT_TRUE(block);
    // Slots 0 to 4 are empty, and an empty slot is just a 2-byte length of zero, which makes ten
    // zero bytes. The length of slot 5 follows at byte 10: 17 units, low byte first.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(block->data[i], 0) << i;
    EXPECT_EQ(block->data[10], 17);
    EXPECT_EQ(block->data[11], 0);
    // The other fifteen slots of the block are empty.
    EXPECT_EQ(block->size, 16 * 2 + 17 * 2u);
}

TEST_F(ResProgram, DialogInitRecordFor1001) {
    auto raw = plat::FindResource(RT_DLGINIT, IDD_PELMORA_DIALOG);
    ASSERT_TRUE(raw);
    // One record and the end mark: control id 2, message 2, data length 4, the 60 data bytes, then
    // a 2-byte zero id that ends the list, 70 in all.
    EXPECT_EQ(raw->size, 2 + 2 + 4 + 60 + 2u);
    std::string error;
    auto records = plat::LoadDialogInit(IDD_PELMORA_DIALOG, &error);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(records->size(), 1u);
    const auto& rec = (*records)[0];
    EXPECT_EQ(rec.controlId, 1001);
    EXPECT_EQ(rec.message, 0x0376);
    ASSERT_EQ(rec.data.size(), 60u);
    // The stream as the control reads it, byte for byte (little-endian).
    const std::vector<std::uint8_t> kStream = {
        0x21, 0x43, 0x34, 0x12,  // signature 0x12344321
        0x08, 0x00, 0x00, 0x00,  // the control's format value 8
        0xED, 0x03, 0x00, 0x00,  // width 1005
        0xED, 0x03, 0x00, 0x00,  // height 1005
        0x01, 0x56, 0x8A, 0x64,  // property block: 0x648A5601
        0x60, 0x09, 0x00, 0x00,  // speed 2400
        0x08, 0x00, 0x00, 0x00,  // 8 data bits, no parity, one stop bit, no handshake
        0x01, 0x00, 0x01, 0x00,  // port 1, flags: DTR on
        0x00, 0x04, 0x00, 0x00,  // receive buffer 1024
        0x00, 0x02, 0x00, 0x00,  // transmit buffer 512
        0x00, 0x00, 0x00, 0x00,  // receive and send thresholds 0
        0x00, 0x00, 0x00, 0x00,  // input length 0, text input mode
        0x3F, 0x00, 0x00, 0x00,  // parity replacement '?', then zeros
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    // Guards the table above, not the resource: a byte lost while editing it shows up here and not
    // as a puzzling difference in the data.
    ASSERT_EQ(kStream.size(), 60u);
    EXPECT_EQ(rec.data, kStream);
    plat::ResourceReader r(ResourceSpan(rec.data));
    DWORD v[5];
    // Each read moves the reader on by four bytes, so v takes the first five values of the stream
    // in order. The same bytes were compared above; this checks that the reader puts them together
    // low byte first, 0xED 0x03 giving 1005.
    for (DWORD& d : v) ASSERT_TRUE(r.readU32(&d));
    EXPECT_EQ(v[0], 0x12344321u);
    EXPECT_EQ(v[1], 8u);
    EXPECT_EQ(v[2], 1005u);
    EXPECT_EQ(v[3], 1005u);
    EXPECT_EQ(v[4], 0x648A5601u);

    // The parser gets the whole stream, including the 16 bytes ahead of the property block, not
    // just the block itself.
    auto state = plat::CommStateBlock::parse(rec.data.data(), rec.data.size(), &error);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->baudRate, 2400u);
    EXPECT_EQ(state->dataBits, 8);
    EXPECT_EQ(state->inBufferSize, 1024u);
    EXPECT_EQ(state->outBufferSize, 512u);
    EXPECT_EQ(state->parity, plat::CommParity::None);
    EXPECT_EQ(state->stopBits, plat::CommStopBits::One);
    // Writing the parsed state back must give the same 60 bytes. This covers the values with no
    // check of their own above, such as the port, the DTR flag, the thresholds and the parity
    // replacement.
    EXPECT_EQ(state->serialize(), kStream);
}

TEST_F(ResProgram, VersionBlock) {
    std::string error;
    auto info = plat::LoadVersionInfo(&error);
    ASSERT_TRUE(info) << error;
    auto fixed = info->queryFixed();
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->signature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->structVersion, 0x00010000u);
    // Each half packs two 16-bit numbers, the more significant one on top: 0x00010000 is 1 and 0,
    // 0x00000001 is 0 and 1, together 1.0.0.1. The strings below spell the same version, so both
    // have to change together.
    EXPECT_EQ(fixed->fileVersionMS, 0x00010000u);  // 1.0
    EXPECT_EQ(fixed->fileVersionLS, 0x00000001u);  // .0.1
    EXPECT_EQ(fixed->productVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->productVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->fileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->fileFlags, 0x1u);
    EXPECT_EQ(fixed->fileOS, 0x4u);
    EXPECT_EQ(fixed->fileType, 0x1u);
    EXPECT_EQ(fixed->fileSubtype, 0u);
    EXPECT_EQ(fixed->fileDateMS, 0u);
    EXPECT_EQ(fixed->fileDateLS, 0u);

    const std::pair<const char*, const char*> strings[] = {
        {"CompanyName", ""},
        {"FileDescription", "Pelmora Microsoft 基础类应用程序"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "Pelmora"},
        {"LegalTrademarks", ""},
        {"OriginalFilename", "Pelmora.EXE"},
        {"ProductName", "Pelmora 应用程序"},
        {"ProductVersion", "1, 0, 0, 1"},
    };
    for (const auto& kv : strings) {
        // The table's key is the language and the code page as eight hex digits, 0804 and 04B0.
        // The translation entry checked at the end holds the same pair as numbers; a reader that
        // builds the path from it finds the strings only while the two agree.
        auto value = info->queryString(std::string("\\StringFileInfo\\080404B0\\") + kv.first);
        // Tests that the string is present, not that it has text: CompanyName and LegalTrademarks
        // must exist with an empty value, which is different from not being found.
        ASSERT_TRUE(value) << kv.first;
        EXPECT_EQ(*value, kv.second) << kv.first;
    }
    // Eight strings, one table, nothing else.
    ASSERT_EQ(info->root().children.size(), 2u);
    // The string branch has to be the first of the two children, since it is reached here by index
    // and not by key.
    ASSERT_EQ(info->root().children[0].children.size(), 1u);
    EXPECT_EQ(info->root().children[0].children[0].key, "080404B0");
    EXPECT_EQ(info->root().children[0].children[0].children.size(), 8u);

    auto tr = info->queryTranslations();
    ASSERT_TRUE(tr);
    ASSERT_EQ(tr->size(), 1u);
    EXPECT_EQ((*tr)[0].language, 0x0804);
    EXPECT_EQ((*tr)[0].codePage, 0x04B0);
}

// Reads the .ico directory and each image's header; every offset is checked
// against the file size before it is used. The pixel art at 32 and 16 in 4
// bits, then the drawing at 48, 64, 96 and 128 in 32 bits with alpha, which
// a screen at scale 2 to 4 draws the icon from.
TEST_F(ResProgram, Icon128HoldsTheFourBitArtAndTheDrawingAtLargerSizes) {
    auto ico = plat::FindResource(RT_GROUP_ICON, IDR_MAINFRAME);
    ASSERT_TRUE(ico);
    plat::ResourceReader r(*ico);
    // After this 6-byte header the same reader goes on through the directory, 16 bytes for each
    // image, so the loop must read every field of an entry even where it checks none.
    WORD reserved, type, count;
    ASSERT_TRUE(r.readU16(&reserved) && r.readU16(&type) && r.readU16(&count));
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(type, 1);
    ASSERT_EQ(count, 6);
    // In directory order, not by size: the first two are the 4-bit images, and the loop's choice
    // of palette and depth rests on that position.
    const int sizes[] = {32, 16, 48, 64, 96, 128};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("image " + std::to_string(sizes[i]));
        const bool art = i < 2;
        BYTE w, h, colours, res;
        WORD planes, bpp;
        DWORD bytes, offset;
        ASSERT_TRUE(r.readU8(&w) && r.readU8(&h) && r.readU8(&colours) && r.readU8(&res) && r.readU16(&planes) &&
                    r.readU16(&bpp) && r.readU32(&bytes) && r.readU32(&offset));
        // The directory has one byte for each side, in which 256 is written as 0. The remainder
        // follows that rule and changes nothing for the sizes listed, the largest being 128.
        EXPECT_EQ(w, sizes[i] % 256);
        EXPECT_EQ(h, sizes[i] % 256);
        EXPECT_EQ(colours, art ? 16 : 0);
        EXPECT_EQ(planes, 1);
        EXPECT_EQ(bpp, art ? 4 : 32);
        // Widening the offset first keeps the sum from wrapping at 32 bits, where a huge offset
        // could pass. The span and the raw pointers below rely on this check.
        ASSERT_LE(std::size_t{offset} + bytes, ico->size);
        const int n = sizes[i];
        const std::size_t palette = art ? 16 * 4 : 0;
        // Rows are padded to whole 32-bit words. At 32 pixels and 4 bits a picture row is 16 bytes
        // and a mask row 4, so the image takes 40 + 64 + 512 + 128 = 744 bytes. At 48 pixels and
        // 32 bits the rows are 192 and 8, giving 40 + 9216 + 384 = 9640.
        const std::size_t xorStride = (n * bpp + 31) / 32 * 4, andStride = (n + 31) / 32 * 4;
        EXPECT_EQ(bytes, 40 + palette + xorStride * n + andStride * n);

        // Limited to this image's bytes, so a header cut short fails to read instead of running on
        // into the next image.
        plat::ResourceReader img(ResourceSpan(ico->data + offset, bytes));
        DWORD biSize, compression;
        LONG width, height;
        WORD biPlanes, biBits;
        ASSERT_TRUE(img.readU32(&biSize) && img.readU32(reinterpret_cast<DWORD*>(&width)) &&
                    img.readU32(reinterpret_cast<DWORD*>(&height)) && img.readU16(&biPlanes) && img.readU16(&biBits) &&
                    img.readU32(&compression));
        EXPECT_EQ(biSize, 40u);
        EXPECT_EQ(width, n);
        EXPECT_EQ(height, 2 * n);  // picture and mask
        EXPECT_EQ(biBits, bpp);
        // Zero means plain uncompressed rows; the size sum above and the pixel offsets below hold
        // only for those.
        EXPECT_EQ(compression, 0u);
        // The mask is not all one thing: the corners are transparent (bit set)
        // and the middle of the picture is not.
        const std::uint8_t* mask = ico->data + offset + 40 + palette + xorStride * n;
        auto transparent = [&](int x, int y) {  // y counted from the top
            // Rows are stored from the bottom up, so the top row is the last one. Within a byte
            // the leftmost pixel is the highest bit: at 32 pixels, (31, 0) is row 31, byte 3, bit
            // 0x01.
            const std::uint8_t* row = mask + andStride * (n - 1 - y);
            return (row[x / 8] & (0x80 >> (x % 8))) != 0;
        };
        EXPECT_TRUE(transparent(0, 0));
        EXPECT_TRUE(transparent(n - 1, 0));
        EXPECT_FALSE(transparent(n / 2, n / 2 - 2));
        if (!art) {
            // Alpha agrees with the mask.
            const std::uint8_t* px = ico->data + offset + 40;
            // Four bytes a pixel in the order blue, green, red, alpha, hence the + 3, again from
            // the bottom row up. At 48 pixels, (24, 22) is row 25: 192 * 25 + 24 * 4 + 3 = 4899.
            auto alpha = [&](int x, int y) { return px[xorStride * (n - 1 - y) + x * 4 + 3]; };
            EXPECT_EQ(alpha(0, 0), 0);
            EXPECT_EQ(alpha(n / 2, n / 2 - 2), 255);
        }
    }
}

// The same bytes through the drawing layer's icon loader: both sizes decode,
// the mask makes the corners transparent and the palette gives the colours
// the picture was drawn in.
TEST_F(ResProgram, Icon128DecodesThroughTheGdiLayer) {
    auto ico = plat::FindResource(RT_GROUP_ICON, IDR_MAINFRAME);
    ASSERT_TRUE(ico);
    // One pixel of each known colour for a size. The two sizes are separate drawings, so the
    // points are given for each and not scaled from one to the other.
    struct Probe {
        int size;
        int redX, redY;    // the tally light
        int greyX, greyY;  // the camera body
    };
    for (const Probe& p : {Probe{32, 18, 8, 4, 10}, Probe{16, 8, 4, 3, 5}}) {
        SCOPED_TRACE(p.size);
        std::string error;
        // Asks for exactly a size the file holds; the width and height checks below then show that
        // this image was used.
        HICON icon = plat::CreateIconFromIcoData(ico->data, ico->size, p.size, p.size, &error);
        ASSERT_NE(icon, nullptr) << error;
        plat::IconPixels px;
        ASSERT_TRUE(plat::IconArgb(icon, &px));
        ASSERT_EQ(px.width, p.size);
        ASSERT_EQ(px.height, p.size);
        // Decoded pixels run from the top row down, unlike the rows in the file, with alpha in the
        // top eight bits. The 4-bit images store no alpha, so the 0xFF and 0x00 seen below come
        // from the mask.
        auto at = [&](int x, int y) { return px.argb[static_cast<std::size_t>(y) * px.width + x]; };
        EXPECT_EQ(at(0, 0) >> 24, 0u);
        EXPECT_EQ(at(p.size - 1, p.size - 1) & 0xFF000000u, 0u);
        EXPECT_EQ(at(p.redX, p.redY), 0xFFFF0000u);
        EXPECT_EQ(at(p.greyX, p.greyY), 0xFFC0C0C0u);
        DestroyIcon(icon);
    }
}

TEST_F(ResProgram, EmbeddedIconMatchesTheCommittedFile) {
    std::ifstream f(testsupport::SourceFile("res/pelmora.ico"), std::ios::binary);
    ASSERT_TRUE(f) << "res/pelmora.ico";
    // The extra parentheses around the first iterator matter: without them the line would declare
    // a function instead of a vector.
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto ico = plat::FindResource(RT_GROUP_ICON, IDR_MAINFRAME);
    ASSERT_TRUE(ico);
    // Compares every byte, so changing the .ico without renewing the embedded copy, or the
    // reverse, fails here.
    EXPECT_EQ(ico->toVector(), file);
}

TEST_F(ResProgram, EveryResourceCarriesChineseLanguageAndRegisteringTwiceChangesNothing) {
    // The lookups below name no language, and the dialogs and strings exist in two, so the choice
    // has to be fixed first.
    plat::SetUiLanguage(LANG_CHINESE_PRC);
    auto before = plat::ResourceRegistry::instance().entries();
    RegisterProgramResources();
    auto after = plat::ResourceRegistry::instance().entries();
    ASSERT_EQ(before.size(), after.size());
    // Compares addresses, not contents: the second registration must neither add entries nor swap
    // in another copy of the data.
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].data.data, after[i].data.data);
    const std::pair<WORD, WORD> ours[] = {{RT_DIALOG, 100},  {RT_DIALOG, 102},     {RT_STRING, 7},
                                          {RT_DLGINIT, 102}, {RT_GROUP_ICON, 128}, {RT_VERSION, 1}};
    for (const auto& k : ours) {
        auto e = plat::ResourceRegistry::instance().find(k.first, k.second);
        ASSERT_TRUE(e) << k.first << "/" << k.second;
        EXPECT_EQ(e->language, 0x0804);
    }
}

// The English set: the same dialogs, field for field, but for their texts,
// so the window has the same geometry in both languages.
TEST_F(ResProgram, EnglishDialogsDifferFromChineseOnlyInTheirTexts) {
    auto& registry = plat::ResourceRegistry::instance();
    for (WORD id : {WORD(IDD_ABOUTBOX), WORD(IDD_PELMORA_DIALOG)}) {
        SCOPED_TRACE(id);
        auto zh = registry.find(RT_DIALOG, id, LANG_CHINESE_PRC);
        auto en = registry.find(RT_DIALOG, id, LANG_ENGLISH_US);
        ASSERT_TRUE(zh && en);
        // A lookup can fall back to another language, so finding something is not enough; the
        // entry must say it is the one asked for, or the test could compare a dialog with itself.
        EXPECT_EQ(zh->language, LANG_CHINESE_PRC);
        EXPECT_EQ(en->language, LANG_ENGLISH_US);
        std::string error;
        auto dz = plat::DialogTemplateParser::parse(zh->data, &error);
        auto de = plat::DialogTemplateParser::parse(en->data, &error);
        ASSERT_TRUE(dz && de) << error;
        EXPECT_EQ(de->font.face, dz->font.face);
        EXPECT_EQ(de->font.pointSize, dz->font.pointSize);
        EXPECT_EQ(de->caption, id == IDD_PELMORA_DIALOG ? "Pelmora" : "About Pelmora");
        ASSERT_EQ(de->items.size(), dz->items.size());
        bool someTextDiffers = false;
        for (std::size_t i = 0; i < dz->items.size(); ++i) {
            // Copies, so that the title can be overwritten and the rest compared in one go with
            // the type's own equality, leaving the parsed templates untouched.
            plat::DialogItemTemplate a = dz->items[i], b = de->items[i];
            someTextDiffers |= !(a.title == b.title);
            a.title = b.title;
            EXPECT_TRUE(a == b) << "item " << i;
        }
        // Catches an English dialog that is merely a copy of the Chinese one. It looks at item
        // texts only, since the main dialog's caption is the same in both languages.
        EXPECT_TRUE(someTextDiffers);
        // Caption and items are evened out because they were checked above, which leaves the
        // header fields, such as style, size and font, for this comparison.
        DialogTemplate a = *dz, b = *de;
        a.caption = b.caption;
        a.items = b.items;
        EXPECT_TRUE(a == b);
    }
    const struct {
        WORD language;
        const char* about;
        const char* button;
    } kTexts[] = {
        {LANG_CHINESE_PRC, "关于 Pelmora(&A)...", "回车进行摄向头控制"},
        {LANG_ENGLISH_US, "&About Pelmora...", "Enter for camera control"},
    };
    for (const auto& t : kTexts) {
        // Switching takes effect on the next lookup, with no new registration in between.
        plat::SetUiLanguage(t.language);
        EXPECT_EQ(plat::LoadStringUtf8(IDS_ABOUTBOX), t.about);
        std::string error;
        auto d = plat::LoadDialogTemplate(IDD_PELMORA_DIALOG, &error);
        ASSERT_TRUE(d) << error;
        // Item 1 is the button; item 0 is the control, which has no title in either language.
        EXPECT_EQ(d->items[1].title.str(), t.button);
        // One set of the rest serves both: found whatever the language.
        for (WORD type : {RT_VERSION, RT_GROUP_ICON, RT_DLGINIT})
            EXPECT_TRUE(registry.find(type, type == RT_VERSION ? 1 : type == RT_GROUP_ICON ? 128 : 102)) << type;
    }
    plat::SetUiLanguage(LANG_CHINESE_PRC);
}

TEST(ResourceLanguage, ChosenFromTheLocaleAsTheUserInterfaceLanguageIs) {
    // An empty name, C and POSIX give Chinese, as does any zh locale, zh_TW included; the other
    // names give English. The last case shows that the language code counts and not the word:
    // Chinese does not begin with zh.
    const struct {
        const char* locale;
        WORD language;
    } kCases[] = {
        {"", LANG_CHINESE_PRC},           {"C", LANG_CHINESE_PRC},           {"POSIX", LANG_CHINESE_PRC},
        {"C.UTF-8", LANG_CHINESE_PRC},    {"zh_CN.UTF-8", LANG_CHINESE_PRC}, {"zh_TW.Big5", LANG_CHINESE_PRC},
        {"zh", LANG_CHINESE_PRC},         {"en_US.UTF-8", LANG_ENGLISH_US},  {"en_GB", LANG_ENGLISH_US},
        {"de_DE.UTF-8", LANG_ENGLISH_US}, {"ja_JP.UTF-8", LANG_ENGLISH_US},  {"Chinese", LANG_ENGLISH_US},
    };
    for (const auto& c : kCases) EXPECT_EQ(plat::LanguageForLocale(c.locale), c.language) << c.locale;

    // The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
    struct Env {
        // Here nullptr leaves the variable unset and an empty string sets it to nothing; both are
        // passed over. C is a real value and ends the search: with LC_ALL at C the answer is
        // Chinese, although the other two say en_US.
        const char* all;
        const char* messages;
        const char* lang;
        WORD language;
    } kEnv[] = {
        {nullptr, nullptr, nullptr, LANG_CHINESE_PRC},
        {nullptr, nullptr, "en_US.UTF-8", LANG_ENGLISH_US},
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", LANG_CHINESE_PRC},
        {"C", "en_US.UTF-8", "en_US.UTF-8", LANG_CHINESE_PRC},
        {"", "", "de_DE.UTF-8", LANG_ENGLISH_US},
        {"fr_FR.UTF-8", "zh_CN.UTF-8", "C", LANG_ENGLISH_US},
    };
    // The order is shared with the values array in the loop below; changing one alone would set
    // the wrong variables.
    const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    // Kept apart from the saved text because an unset variable and an empty one both leave an
    // empty string there, yet must be restored differently. The text is copied, as the pointer
    // from getenv may not survive a later setenv.
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(kNames[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
    }
    for (const auto& e : kEnv) {
        const char* values[] = {e.all, e.messages, e.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                setenv(kNames[i], values[i], 1);
            else
                unsetenv(kNames[i]);
        }
        // Zero drops the language chosen earlier, so the next question is answered from the
        // environment. It has to come after the variables are set and be repeated for each row.
        plat::SetUiLanguage(0);
        EXPECT_EQ(plat::UiLanguage(), e.language)
            << (e.all ? e.all : "-") << " " << (e.messages ? e.messages : "-") << " " << (e.lang ? e.lang : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(kNames[i], saved[i].c_str(), 1);
        else
            unsetenv(kNames[i]);
    }
    plat::SetUiLanguage(LANG_CHINESE_PRC);
}

// The language asked for, else a neutral image, else the first registered.
TEST(ResourceLanguage, LookupFallsBackToNeutralThenToTheFirstRegistered) {
    auto& registry = plat::ResourceRegistry::instance();
    // One byte each, so the value found tells which entry answered. Static, because the entries
    // are not removed and the registry outlives this function.
    static const std::uint8_t zh[] = {1}, en[] = {2}, neutral[] = {3}, de[] = {4};
    // A type of its own, so that ids 1 and 2 cannot meet a program resource with the same number,
    // such as the version block's 1.
    constexpr WORD kType = 0x7F01;
    registry.add(kType, 1, ResourceSpan(zh, 1), LANG_CHINESE_PRC);
    registry.add(kType, 1, ResourceSpan(en, 1), LANG_ENGLISH_US);
    // For id 2 the neutral entry is added last on purpose: had it been first, a neutral match
    // could not be told from the first-registered fallback.
    registry.add(kType, 2, ResourceSpan(de, 1), 0x0407);
    registry.add(kType, 2, ResourceSpan(zh, 1), LANG_CHINESE_PRC);
    registry.add(kType, 2, ResourceSpan(neutral, 1), LANG_NEUTRAL);
    const struct {
        WORD id, language;
        std::uint8_t want;
    } kCases[] = {
        {1, LANG_CHINESE_PRC, 1}, {1, LANG_ENGLISH_US, 2}, {1, 0x0407, 1},  // first registered
        {2, LANG_ENGLISH_US, 3},  {2, 0x0407, 4},          {2, LANG_CHINESE_PRC, 1},
    };
    for (const auto& c : kCases) {
        auto e = registry.find(kType, c.id, c.language);
        ASSERT_TRUE(e) << c.id << " " << c.language;
        EXPECT_EQ(e->data.data[0], c.want) << c.id << " " << c.language;
    }
    // The fallback moves between languages of one id, never to another id.
    EXPECT_FALSE(registry.find(kType, 3, LANG_CHINESE_PRC));
}

}  // namespace
