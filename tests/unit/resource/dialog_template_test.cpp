/*
 * Checks the reading and writing of binary dialog templates in the classic and extended forms.
 * Sample builds one rich template that the equality, round-trip, alignment, prefix and writer
 * tests start from, while small helpers assemble raw bytes for damaged input. The round trips rely
 * on the equality operator, which therefore has a test of its own. Refusals are matched against a
 * part of the error text, so a case cannot pass for the wrong reason.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <optional>

#include "platform/resource/DialogTemplateParser.h"
#include "platform/resource/DialogTemplateWriter.h"
#include "platform/resource/ResourceWriter.h"

using plat::DialogItemTemplate;
using plat::DialogTemplate;
using plat::DialogTemplateForm;
using plat::DialogTemplateParser;
using plat::DialogTemplateWriter;
using plat::NameOrOrdinal;
using plat::ResourceSpan;

namespace plat {
// A failed comparison names the fields in the order the writer stores them.
void PrintTo(const DialogTemplate& d, std::ostream* os) {
    *os << "{form " << static_cast<int>(d.form) << std::hex << " style 0x" << d.style << " ex 0x" << d.exStyle
        << " help 0x" << d.helpId << std::dec << " at " << d.x << "," << d.y << " size " << d.cx << "x" << d.cy
        << " caption \"" << d.caption << "\" font " << d.font.pointSize << " " << d.font.face << " items [";
    // std::hex stays in force on the stream, so std::dec must come back before the coordinates or
    // they would print in hex.
    for (const DialogItemTemplate& i : d.items)
        *os << "{id " << i.id << std::hex << " style 0x" << i.style << std::dec << " " << i.x << "," << i.y << " "
            << i.cx << "x" << i.cy << " title \"" << i.title.str() << "\" data " << i.creationData.size() << "}";
    *os << "]}";
}
}  // namespace plat

namespace {

// Builds a template that the chosen form can store exactly. For the classic form the help ids stay
// 0 and the font weight, italic and charset keep their defaults, since the writer refuses a
// classic template with a help id or a charset of its own.
DialogTemplate Sample(DialogTemplateForm form) {
    const bool ext = form == DialogTemplateForm::Extended;
    DialogTemplate d;
    d.form = form;
    d.style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
    d.exStyle = ext ? WS_EX_APPWINDOW : 0;
    d.helpId = ext ? 0x01020304 : 0;
    d.x = -5;
    d.y = 7;
    d.cx = 300;
    d.cy = 200;
    d.menu = NameOrOrdinal::fromOrdinal(0x1234);
    d.windowClass = NameOrOrdinal::fromString("MyClass");
    // The four UTF-8 bytes are U+1F4F7, which becomes the two UTF-16 units D83D DCF7 in the
    // template.
    d.caption = "Cam \xF0\x9F\x93\xB7 摄像";  // a surrogate pair in the middle
    d.font.pointSize = 9;
    d.font.face = "宋体";
    if (ext) {
        d.font.weight = 700;
        d.font.italic = true;
        d.font.charset = 134;
    }
    DialogItemTemplate a;  // odd creation data forces padding before the next item
    a.style = WS_CHILD | WS_VISIBLE | SS_ICON;
    a.x = 1;
    a.y = 2;
    a.cx = 3;
    a.cy = 4;
    // Stored as 0xFFFF in the classic form, which the parser turns back into -1.
    a.id = -1;
    a.windowClass = NameOrOrdinal::fromOrdinal(DLG_CLASS_STATIC);
    a.title = NameOrOrdinal::fromOrdinal(128);
    a.creationData = {0xAA, 0xBB, 0xCC};
    DialogItemTemplate b;
    b.style = WS_CHILD | WS_TABSTOP;
    b.exStyle = ext ? 0x200 : 0;
    b.helpId = ext ? 77 : 0;
    b.x = 10;
    b.y = -20;
    b.cx = 30;
    b.cy = 40;
    // 0xFFFE sits just below the classic value that is read as -1, so it must come back as 65534.
    // 70000 needs the 32-bit id of the extended form.
    b.id = ext ? 70000 : 0xFFFE;
    b.windowClass = NameOrOrdinal::fromString("{648A5600-2C6E-101B-82B6-000000000014}");
    b.title = NameOrOrdinal::fromString("x");  // one unit: the next field is only WORD-aligned
    // Setting a style, help id or rectangle on this item would break the alignment test, which
    // finds it by those zeros.
    DialogItemTemplate c;
    c.id = 1;
    c.windowClass = NameOrOrdinal::fromOrdinal(DLG_CLASS_BUTTON);
    c.title = NameOrOrdinal::fromString("确定");
    // As the last bytes of the template, these make even a one-byte cut lose needed data in the
    // prefix test.
    c.creationData = {1, 2};
    d.items = {a, b, c};
    return d;
}

// A failed write is recorded without stopping the test, because ASSERT_TRUE cannot be used in a
// function that returns a value. The caller then gets an empty vector, which the parser refuses.
std::vector<std::uint8_t> MustWrite(const DialogTemplate& d) {
    std::string error;
    auto bytes = DialogTemplateWriter::write(d, &error);
    EXPECT_TRUE(bytes) << error;
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Carries just the form as its parameter; the instantiation further down runs its tests once for
// Classic and once for Extended.
class ResDialogTemplateForms : public ::testing::TestWithParam<DialogTemplateForm> {};

// Whole-record comparison is only as good as its field list: every field,
// changed alone, must make two templates differ.
TEST(ResDialogTemplate, EqualityNoticesEveryField) {
    using Change = void (*)(DialogTemplate&);
    // Lambdas without captures convert to plain function pointers. Each one must really change the
    // extended sample: the form goes to Classic, flags are toggled with XOR, and new names differ
    // from those Sample sets. A field added to either struct needs a line here.
    const Change changes[] = {
        [](DialogTemplate& d) { d.form = DialogTemplateForm::Classic; },
        [](DialogTemplate& d) { d.style ^= WS_VISIBLE; },
        [](DialogTemplate& d) { d.exStyle ^= 1; },
        [](DialogTemplate& d) { d.helpId ^= 1; },
        [](DialogTemplate& d) { ++d.x; },
        [](DialogTemplate& d) { ++d.y; },
        [](DialogTemplate& d) { ++d.cx; },
        [](DialogTemplate& d) { ++d.cy; },
        [](DialogTemplate& d) { d.menu = NameOrOrdinal::fromOrdinal(77); },
        [](DialogTemplate& d) { d.windowClass = NameOrOrdinal::fromString("Other"); },
        [](DialogTemplate& d) { d.caption += "!"; },
        [](DialogTemplate& d) { ++d.font.pointSize; },
        [](DialogTemplate& d) { ++d.font.weight; },
        [](DialogTemplate& d) { d.font.italic = !d.font.italic; },
        [](DialogTemplate& d) { ++d.font.charset; },
        [](DialogTemplate& d) { d.font.face += "x"; },
        [](DialogTemplate& d) { d.items.pop_back(); },
        [](DialogTemplate& d) { d.items[0].style ^= WS_TABSTOP; },
        [](DialogTemplate& d) { d.items[0].exStyle ^= 1; },
        [](DialogTemplate& d) { d.items[0].helpId ^= 1; },
        [](DialogTemplate& d) { ++d.items[0].x; },
        [](DialogTemplate& d) { ++d.items[0].y; },
        [](DialogTemplate& d) { ++d.items[0].cx; },
        [](DialogTemplate& d) { ++d.items[0].cy; },
        [](DialogTemplate& d) { ++d.items[0].id; },
        [](DialogTemplate& d) { d.items[0].windowClass = NameOrOrdinal::fromOrdinal(DLG_CLASS_EDIT); },
        [](DialogTemplate& d) { d.items[0].title = NameOrOrdinal::fromString("changed"); },
        [](DialogTemplate& d) { d.items[0].creationData.push_back(9); },
    };
    const DialogTemplate base = Sample(DialogTemplateForm::Extended);
    // Two separately built samples must be equal first; otherwise an operator that always reports
    // a difference would pass the loop.
    EXPECT_EQ(base, Sample(DialogTemplateForm::Extended));
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A fresh copy for each change, so an earlier difference cannot hide a field that the
        // comparison ignores.
        DialogTemplate changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
    }
}

TEST_P(ResDialogTemplateForms, RoundTripKeepsEveryField) {
    const DialogTemplate want = Sample(GetParam());
    const auto bytes = MustWrite(want);
    std::string error;
    auto got = DialogTemplateParser::parse(ResourceSpan(bytes), &error);
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(*got, want);
    // Writing the parsed form again gives the same bytes.
    EXPECT_EQ(MustWrite(*got), bytes);
}

TEST_P(ResDialogTemplateForms, ItemsStartDwordAligned) {
    const auto bytes = MustWrite(Sample(GetParam()));
    // Item c is the only place with 16 zero bytes followed by id 1: its
    // (help id,) styles and rectangle are all zero.
    plat::ResourceWriter w;
    // An extended item starts with help id, extended style, style and rectangle, 20 bytes in all,
    // then a 32-bit id. A classic one has no help id and puts a 16-bit id after 16 bytes.
    if (GetParam() == DialogTemplateForm::Extended) {
        w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u32(1);
    } else {
        w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u16(1);
    }
    const auto pattern = w.take();
    // The closing id anchors the match: extra zeros from padding or from item b's empty creation
    // data cannot move it.
    auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    ASSERT_NE(it, bytes.end());
    EXPECT_EQ((it - bytes.begin()) % 4, 0);
}

INSTANTIATE_TEST_SUITE_P(BothForms, ResDialogTemplateForms,
                         ::testing::Values(DialogTemplateForm::Classic, DialogTemplateForm::Extended));

// A classic template assembled by hand from the documented layout, so the
// parser is not only checked against its own writer.
TEST(ResDialogTemplate, ParsesHandBuiltClassicTemplate) {
    plat::ResourceWriter w;
    w.u32(0x80C800C0);  // style, DS_SETFONT set
    w.u32(0);
    w.u16(1);  // one item
    w.i16(0), w.i16(0), w.i16(235), w.i16(55);
    w.u16(0);                   // no menu
    w.u16(0);                   // standard class
    w.utf16z(u"\u5173\u4E8E");  // caption 关于
    w.u16(9);
    w.utf16z(u"\u5B8B\u4F53");  // 宋体
    // The header takes 18 bytes, the empty menu and class 4, the caption 6, the point size 2 and
    // the face 6. That makes 36, already a multiple of four, so no padding is added here.
    w.alignTo(4);
    w.u32(0x50000003), w.u32(0);
    w.i16(11), w.i16(17), w.i16(20), w.i16(20);
    w.u16(0xFFFF);  // id -1
    // 0xFFFF marks an ordinal rather than a string, first for the class and then for the title.
    w.u16(0xFFFF), w.u16(0x0082);
    w.u16(0xFFFF), w.u16(128);
    w.u16(0);
    const auto bytes = w.take();
    std::string error;
    auto d = DialogTemplateParser::parse(ResourceSpan(bytes), &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->form, DialogTemplateForm::Classic);
    EXPECT_EQ(d->style, 0x80C800C0u);
    EXPECT_EQ(d->cx, 235);
    EXPECT_EQ(d->caption, "关于");
    EXPECT_EQ(d->font.pointSize, 9);
    EXPECT_EQ(d->font.face, "宋体");
    // The classic font record holds just point size and face, so the parser fills in the charset
    // itself: 1 is DEFAULT_CHARSET.
    EXPECT_EQ(d->font.charset, 1);
    ASSERT_EQ(d->items.size(), 1u);
    EXPECT_EQ(d->items[0].id, -1);
    EXPECT_TRUE(d->items[0].windowClass == NameOrOrdinal::fromOrdinal(0x0082));
    EXPECT_TRUE(d->items[0].title == NameOrOrdinal::fromOrdinal(128));
    EXPECT_EQ(MustWrite(*d), bytes);
}

TEST(ResDialogTemplate, ExtendedIdsKeepAll32Bits) {
    DialogTemplate d = Sample(DialogTemplateForm::Extended);
    d.items.resize(1);
    // 0xFFFF is the telling one: in the classic form it reads as -1, here it must stay 65535.
    const int ids[] = {0xFFFF, -1, 70000, 0};
    for (int id : ids) {
        d.items[0].id = id;
        auto got = DialogTemplateParser::parse(ResourceSpan(MustWrite(d)), nullptr);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->items[0].id, id);
    }
}

TEST(ResDialogTemplate, EveryPrefixIsRefused) {
    for (DialogTemplateForm form : {DialogTemplateForm::Classic, DialogTemplateForm::Extended}) {
        const auto full = MustWrite(Sample(form));
        // Shows that the uncut bytes are good, so the refusals below come from the cut alone.
        ASSERT_TRUE(DialogTemplateParser::parse(ResourceSpan(full), nullptr));
        for (std::size_t n = 0; n < full.size(); ++n) {
            // An exact-size heap copy, so a read past the end is caught by ASan.
            std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            std::string error;
            auto got = DialogTemplateParser::parse(ResourceSpan(prefix.data(), prefix.size()), &error);
            EXPECT_FALSE(got) << "prefix of " << n << " bytes parsed";
            EXPECT_FALSE(error.empty()) << n;
        }
    }
}

// One refused input. errorPart has to occur somewhere in the message, and expected is the form
// demanded of the parser; left empty, the parser tells the form from the data.
struct MalformedCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* errorPart;
    std::optional<DialogTemplateForm> expected;
};

std::vector<std::uint8_t> Bytes(void (*build)(plat::ResourceWriter&)) {
    plat::ResourceWriter w;
    build(w);
    return w.take();
}

// Writes the fixed 18 bytes up to the rectangle. The caller must go on with menu, class and
// caption, where three zero WORDs mean none, standard and empty, plus a font if style has
// DS_SETFONT.
void ClassicHeader(plat::ResourceWriter& w, DWORD style, WORD count, SHORT cx = 10, SHORT cy = 10) {
    w.u32(style), w.u32(0), w.u16(count), w.i16(0), w.i16(0), w.i16(cx), w.i16(cy);
}

// Here version and signature come first, and a help id precedes the styles: 26 bytes. The style is
// 0, so no font follows.
void ExtendedHeader(plat::ResourceWriter& w, WORD count, SHORT cx = 10, SHORT cy = 10) {
    w.u16(1), w.u16(0xFFFF), w.u32(0), w.u32(0), w.u32(0), w.u16(count), w.i16(0), w.i16(0), w.i16(cx), w.i16(cy);
}

// A classic item header (styles, rectangle, id) for an item of class Button.
void ClassicItemHead(plat::ResourceWriter& w, SHORT cx, SHORT cy) {
    // Items begin on DWORD boundaries. The caller still has to add the title and the creation data
    // size.
    w.alignTo(4);
    w.u32(WS_CHILD), w.u32(0), w.i16(0), w.i16(0), w.i16(cx), w.i16(cy), w.u16(5);
    w.u16(0xFFFF), w.u16(DLG_CLASS_BUTTON);
}

TEST(ResDialogTemplate, MalformedTemplatesAreRefusedWithReason) {
    const MalformedCase cases[] = {
        {"three bytes", {1, 0, 0xFF}, "truncated header", {}},
        {"classic header cut",
         Bytes([](plat::ResourceWriter& w) { w.u32(0), w.u32(0), w.u16(0), w.i16(0), w.i16(0), w.i16(0); }),
         "truncated header",
         {}},
        {"extended header cut",
         Bytes([](plat::ResourceWriter& w) { w.u16(1), w.u16(0xFFFF), w.u32(0), w.u32(0); }),
         "truncated header",
         {}},
        {"unterminated caption",
         Bytes([](plat::ResourceWriter& w) {
             ClassicHeader(w, 0, 0);
             w.u16(0), w.u16(0), w.u16('A'), w.u16('b');
         }),
         "caption: unterminated string",
         {}},
        {"unterminated class",
         Bytes([](plat::ResourceWriter& w) {
             ClassicHeader(w, 0, 0);
             w.u16(0), w.u16('C');
         }),
         "class: unterminated string",
         {}},
        {"menu ordinal cut",
         Bytes([](plat::ResourceWriter& w) {
             // 0xFFFF promises an ordinal in the next WORD, but the data ends.
             ClassicHeader(w, 0, 0);
             w.u16(0xFFFF);
         }),
         "menu: truncated ordinal",
         {}},
        {"font missing",
         Bytes([](plat::ResourceWriter& w) {
             // DS_SETFONT makes a font record mandatory after the caption, and the data stops
             // there.
             ClassicHeader(w, DS_SETFONT, 0);
             w.u16(0), w.u16(0), w.u16(0);
         }),
         "font",
         {}},
        {"count larger than data",
         Bytes([](plat::ResourceWriter& w) {
             // Forty 18-byte item headers alone need 720 bytes and 120 follow, so the count itself
             // is refused, not one of the items.
             ClassicHeader(w, 0, 40);
             w.u16(0), w.u16(0), w.u16(0);
             w.alignTo(4);
             for (int i = 0; i < 30; ++i) w.u32(0);
         }),
         "item count 40 larger than",
         {}},
        {"second item missing",
         Bytes([](plat::ResourceWriter& w) {
             // Item 0 is whole and ends at offset 70. Item 1 would start at 72, but the data ends
             // at 82, leaving 10 of its 18 header bytes. The 58 bytes after offset 24 are enough
             // for the count check to let two items pass.
             ClassicHeader(w, 0, 2);
             w.u16(0), w.u16(0), w.u16(0);
             w.alignTo(4);
             w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u16(5);
             w.u16(0xFFFF), w.u16(0x80), w.u16(0), w.u16(20);
             for (int i = 0; i < 10; ++i) w.u16(0);  // item 0's creation data
             for (int i = 0; i < 6; ++i) w.u16(0);   // a cut item header
         }),
         "item 1 past end",
         {}},
        {"creation data past end",
         Bytes([](plat::ResourceWriter& w) {
             ClassicHeader(w, 0, 1);
             w.u16(0), w.u16(0), w.u16(0);
             w.alignTo(4);
             w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u16(5);
             w.u16(0xFFFF), w.u16(0x80), w.u16(0), w.u16(200);
             w.u32(0);
         }),
         "creation data (200 bytes) past end",
         {}},
        {"negative dialog width",
         Bytes([](plat::ResourceWriter& w) {
             ClassicHeader(w, 0, 0, -1, 10);
             w.u16(0), w.u16(0), w.u16(0);
         }),
         "dialog: negative size -1 x 10",
         {}},
        {"most negative extended height",
         Bytes([](plat::ResourceWriter& w) {
             // -32768 is the lowest SHORT and has no positive counterpart in 16 bits, so a check
             // that negates the value first could miss it.
             ExtendedHeader(w, 0, 10, -32768);
             w.u16(0), w.u16(0), w.u16(0);
         }),
         "dialog: negative size 10 x -32768",
         {}},
        {"item of negative height",
         Bytes([](plat::ResourceWriter& w) {
             ClassicHeader(w, 0, 1);
             w.u16(0), w.u16(0), w.u16(0);
             ClassicItemHead(w, 20, -5);
             w.u16(0), w.u16(0);
         }),
         "item 0: negative size 20 x -5",
         {}},
        {"extended item of negative width",
         Bytes([](plat::ResourceWriter& w) {
             ExtendedHeader(w, 1);
             w.u16(0), w.u16(0), w.u16(0);
             w.alignTo(4);
             w.u32(0), w.u32(0), w.u32(WS_CHILD), w.i16(0), w.i16(0), w.i16(-300), w.i16(8), w.u32(5);
             w.u16(0xFFFF), w.u16(DLG_CLASS_BUTTON), w.u16(0), w.u16(0);
         }),
         "item 0: negative size -300 x 8",
         {}},
        {"extended count 65535 with one item",
         Bytes([](plat::ResourceWriter& w) {
             ExtendedHeader(w, 0xFFFF);
             w.u16(0), w.u16(0), w.u16(0);
             w.alignTo(4);
             for (int i = 0; i < 8; ++i) w.u32(0);
         }),
         "item count 65535 larger than",
         {}},
        {"huge caption without its end",
         Bytes([](plat::ResourceWriter& w) {
             ClassicHeader(w, 0, 0);
             w.u16(0), w.u16(0);
             for (int i = 0; i < 40000; ++i) w.u16(u'\u6444');
         }),
         "caption: unterminated string",
         {}},
        {"huge item title without its end",
         Bytes([](plat::ResourceWriter& w) {
             ClassicHeader(w, 0, 1);
             w.u16(0), w.u16(0), w.u16(0);
             ClassicItemHead(w, 20, 20);
             for (int i = 0; i < 40000; ++i) w.u16('x');
         }),
         "item 0 title: unterminated string",
         {}},
        {"most creation data, few bytes",
         Bytes([](plat::ResourceWriter& w) {
             ClassicHeader(w, 0, 1);
             w.u16(0), w.u16(0), w.u16(0);
             ClassicItemHead(w, 20, 20);
             // 0xFFFF is the largest size the WORD can hold, against 200 bytes present.
             w.u16(0), w.u16(0xFFFF);
             for (int i = 0; i < 100; ++i) w.u16(0);
         }),
         "creation data (65535 bytes) past end",
         {}},
        {"extended version 2",
         Bytes([](plat::ResourceWriter& w) {
             w.u16(2), w.u16(0xFFFF);
             for (int i = 0; i < 12; ++i) w.u16(0);
         }),
         "unsupported extended template version 2",
         {}},
        {"extended expected, signature damaged", Bytes([](plat::ResourceWriter& w) {
             // Taken as classic, these two WORDs would be the style 0xFFFE0001. Naming the
             // expected form is what lets the parser report the signature instead.
             w.u16(1), w.u16(0xFFFE);
             for (int i = 0; i < 16; ++i) w.u16(0);
         }),
         "bad signature 0xFFFE", DialogTemplateForm::Extended},
        {"classic expected, extended given", Bytes([](plat::ResourceWriter& w) {
             w.u16(1), w.u16(0xFFFF);
             for (int i = 0; i < 16; ++i) w.u16(0);
         }),
         "classic one was expected", DialogTemplateForm::Classic},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> exact(c.bytes);
        std::string error;
        auto got = DialogTemplateParser::parse(ResourceSpan(exact.data(), exact.size()), &error, c.expected);
        EXPECT_FALSE(got) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ResDialogTemplate, LoneSurrogateInCaptionBecomesReplacementCharacter) {
    plat::ResourceWriter w;
    ClassicHeader(w, 0, 0);
    w.u16(0), w.u16(0);
    // The literal is split so that B does not become another hex digit of the escape.
    w.utf16z(u"A\xD800"
             u"B");
    auto bytes = w.take();
    auto d = DialogTemplateParser::parse(ResourceSpan(bytes), nullptr);
    // Reading is lenient where writing is strict: a lone surrogate is replaced, while the writer
    // refuses text that is not valid UTF-8.
    ASSERT_TRUE(d);
    EXPECT_EQ(d->caption, "A\xEF\xBF\xBD"
                          "B");
}

struct WriterRefusal {
    const char* name;
    void (*spoil)(DialogTemplate&);
    const char* errorPart;
};

TEST(ResDialogTemplate, WriterRefusesWhatTheFormCannotHold) {
    // Without a refusal, id -2 would be stored as 0xFFFE and come back as 65534. A NUL would end
    // the string early. A title starting with U+FFFF, the bytes EF BF BF, would read as an
    // ordinal. The item count and the creation data size are WORDs, so 65536 is one too many.
    const WriterRefusal cases[] = {
        {"classic help id", [](DialogTemplate& d) { d.helpId = 1; }, "no help id"},
        {"classic item help id", [](DialogTemplate& d) { d.items[0].helpId = 1; }, "no help id"},
        {"classic id too big", [](DialogTemplate& d) { d.items[1].id = 70000; }, "16 bits"},
        {"classic id too small", [](DialogTemplate& d) { d.items[1].id = -2; }, "16 bits"},
        {"classic font charset", [](DialogTemplate& d) { d.font.charset = 134; }, "no font weight"},
        {"bad UTF-8 caption", [](DialogTemplate& d) { d.caption = "a\xFF"; }, "caption: not valid UTF-8"},
        {"NUL in caption", [](DialogTemplate& d) { d.caption = std::string("a\0b", 3); }, "NUL"},
        {"name reading as ordinal",
         [](DialogTemplate& d) { d.items[1].title = NameOrOrdinal::fromString("\xEF\xBF\xBFx"); }, "U+FFFF"},
        {"creation data too long", [](DialogTemplate& d) { d.items[0].creationData.assign(65536, 0); }, "65535 bytes"},
        {"too many items", [](DialogTemplate& d) { d.items.resize(65536); }, "65535 items"},
        {"negative dialog width", [](DialogTemplate& d) { d.cx = -1; }, "dialog: negative size"},
        {"negative item height", [](DialogTemplate& d) { d.items[2].cy = -40; }, "item 2: negative size"},
    };
    for (const auto& c : cases) {
        DialogTemplate d = Sample(DialogTemplateForm::Classic);
        c.spoil(d);
        std::string error;
        EXPECT_FALSE(DialogTemplateWriter::write(d, &error)) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
