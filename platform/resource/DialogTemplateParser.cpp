/*
 * Turns the bytes of a classic or extended dialog template into a DialogTemplate, or into one line
 * of error text. A single reader moves forward through header, menu, class, caption, optional font
 * and items; since the fields carry no tags, each has to be read in exactly its stored order and
 * width. The first field that does not fit ends the parse, and no partly filled template reaches
 * the caller. Sizes and counts from the data are checked against the bytes left before they are
 * relied on.
 */
#include "platform/resource/DialogTemplateParser.h"

#include <cstdio>

#include "platform/base/ResourceReader.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceText.h"

namespace plat {

namespace {

// Style 4, extended style 4, item count 2 and four 16-bit coordinates 8: 18 bytes.
constexpr std::size_t kClassicHeaderSize = 18;
constexpr std::size_t kExtendedHeaderSize = 26;
// Header plus the three shortest fields (class, title, creation-data count).
constexpr std::size_t kClassicMinItemSize = 18 + 6;
// The fixed part is three 32-bit fields, four 16-bit coordinates and a 32-bit id, so 12 + 8 + 4 =
// 24; the three shortest fields take 2 bytes each.
constexpr std::size_t kExtendedMinItemSize = 24 + 6;

std::string At(std::size_t offset) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " at offset %zu", offset);
    return buf;
}

class Parser {
public:
    explicit Parser(ResourceSpan data) : r_(data) {}

    // With no expected form either one is accepted, and the data alone decides which.
    std::optional<DialogTemplate> run(std::optional<DialogTemplateForm> expected) {
        std::uint16_t w0 = 0, w1 = 0;
        // This check covers both reads below, whose results are therefore not tested.
        if (r_.size() < 4) return fail("truncated header (" + std::to_string(r_.size()) + " bytes)");
        r_.readU16(&w0);
        r_.readU16(&w1);
        r_.seek(0);
        // In a classic template these two words are the low and high half of the style, so w0
        // means a version only once w1 has marked the form as extended.
        const bool extended = (w1 == 0xFFFF);
        if (expected == DialogTemplateForm::Extended && !extended)
            return fail("bad signature 0x" + hex(w1) + " (extended template expected)");
        if (expected == DialogTemplateForm::Classic && extended)
            return fail("extended template where a classic one was expected");
        if (extended && w0 != 1) return fail("unsupported extended template version " + std::to_string(w0));

        DialogTemplate dlg;
        dlg.form = extended ? DialogTemplateForm::Extended : DialogTemplateForm::Classic;
        std::uint16_t count = 0;
        if (!(extended ? readExtendedHeader(dlg, &count) : readClassicHeader(dlg, &count))) return std::nullopt;
        if (!extentsPossible("dialog", dlg.cx, dlg.cy)) return std::nullopt;
        if (!readName(&dlg.menu, "menu") || !readName(&dlg.windowClass, "class")) return std::nullopt;
        if (!readString(&dlg.caption, "caption")) return std::nullopt;
        if (dlg.hasFont() && !readFont(dlg)) return std::nullopt;

        const std::size_t minItem = extended ? kExtendedMinItemSize : kClassicMinItemSize;
        // Bounds the reserve below by the real data: three classic items need at least 72 bytes
        // left. Padding is not counted, so passing here does not prove that the items fit; each
        // read still checks.
        if (static_cast<std::size_t>(count) * minItem > r_.remaining())
            return fail("item count " + std::to_string(count) + " larger than the data holds (" +
                        std::to_string(r_.remaining()) + " bytes left)");
        dlg.items.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Alignment comes before each item, the first included, so the last one needs no
            // padding after it.
            if (!r_.alignTo(4) || r_.atEnd())
                return fail("item count " + std::to_string(count) + " larger than data: item " + std::to_string(i) +
                            " past end");
            DialogItemTemplate item;
            if (!(extended ? readExtendedItem(item, i) : readClassicItem(item, i))) return std::nullopt;
            dlg.items.push_back(std::move(item));
        }
        return dlg;
    }

    std::string error;

private:
    static std::string hex(unsigned v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04X", v);
        return buf;
    }

    // Returns nullopt so that run can record the reason and leave in one statement; failB does the
    // same for the bool readers.
    std::nullopt_t fail(std::string what) {
        error = "dialog template: " + std::move(what);
        return std::nullopt;
    }

    bool failB(std::string what) {
        fail(std::move(what));
        return false;
    }

    // Positions may be negative; a width or height may not.
    bool extentsPossible(const std::string& what, SHORT cx, SHORT cy) {
        // Zero is accepted; only a negative extent is refused.
        if (cx >= 0 && cy >= 0) return true;
        return failB(what + ": negative size " + std::to_string(cx) + " x " + std::to_string(cy) + " dialog units");
    }

    bool readRect(SHORT* x, SHORT* y, SHORT* cx, SHORT* cy) {
        return r_.readI16(x) && r_.readI16(y) && r_.readI16(cx) && r_.readI16(cy);
    }

    bool readClassicHeader(DialogTemplate& dlg, std::uint16_t* count) {
        // The whole header is measured once, which is why the reads after it go unchecked.
        if (r_.remaining() < kClassicHeaderSize)
            return failB("truncated header (" + std::to_string(r_.remaining()) + " of " +
                         std::to_string(kClassicHeaderSize) + " bytes)");
        r_.readU32(&dlg.style);
        r_.readU32(&dlg.exStyle);
        r_.readU16(count);
        readRect(&dlg.x, &dlg.y, &dlg.cx, &dlg.cy);
        return true;
    }

    bool readExtendedHeader(DialogTemplate& dlg, std::uint16_t* count) {
        if (r_.remaining() < kExtendedHeaderSize)
            return failB("truncated header (" + std::to_string(r_.remaining()) + " of " +
                         std::to_string(kExtendedHeaderSize) + " bytes)");
        r_.skip(4);  // version and signature, checked already
        // Here the extended style comes before the style, the reverse of the classic header. Both
        // are 32 bits wide, so swapping them would fail no read and only give wrong values.
        r_.readU32(&dlg.helpId);
        r_.readU32(&dlg.exStyle);
        r_.readU32(&dlg.style);
        r_.readU16(count);
        readRect(&dlg.x, &dlg.y, &dlg.cx, &dlg.cy);
        return true;
    }

    bool readString(std::string* out, const std::string& what) {
        // Taken before reading, so that the message points at the start of the string.
        std::size_t at = r_.offset();
        std::u16string text;
        if (!r_.readUtf16z(&text)) return failB(what + ": unterminated string" + At(at));
        *out = ResourceText::toUtf8(text);
        return true;
    }

    bool readName(NameOrOrdinal* out, const std::string& what) {
        std::size_t at = r_.offset();
        std::uint16_t first = 0;
        // Only peeked, because for a string this word is already its first character and
        // readString must still see it. The words 0xFFFF, 0x0080 give ordinal 128 and use 4 bytes;
        // a single 0 gives none and uses 2.
        if (!r_.peekU16(&first)) return failB(what + ": truncated" + At(at));
        if (first == 0) {
            r_.skip(2);
            *out = NameOrOrdinal::none();
            return true;
        }
        if (first == 0xFFFF) {
            std::uint16_t ordinal = 0;
            r_.skip(2);
            if (!r_.readU16(&ordinal)) return failB(what + ": truncated ordinal" + At(at));
            *out = NameOrOrdinal::fromOrdinal(ordinal);
            return true;
        }
        std::string text;
        if (!readString(&text, what)) return false;
        *out = NameOrOrdinal::fromString(std::move(text));
        return true;
    }

    bool readFont(DialogTemplate& dlg) {
        std::size_t at = r_.offset();
        DialogFont& f = dlg.font;
        if (!r_.readU16(&f.pointSize)) return failB("font: truncated" + At(at));
        // In the classic form the face follows the point size directly; reading these 4 bytes
        // there would swallow its first two characters.
        if (dlg.form == DialogTemplateForm::Extended) {
            std::uint8_t italic = 0;
            if (!r_.readU16(&f.weight) || !r_.readU8(&italic) || !r_.readU8(&f.charset))
                return failB("font: truncated" + At(at));
            f.italic = italic != 0;
        }
        return readString(&f.face, "font face");
    }

    bool itemTail(DialogItemTemplate& item, std::size_t index) {
        const std::string name = "item " + std::to_string(index);
        if (!readName(&item.windowClass, name + " class") || !readName(&item.title, name + " title")) return false;
        std::size_t at = r_.offset();
        std::uint16_t extra = 0;
        // The count covers only the bytes after itself: a count of 8 takes 10 bytes in all, hence
        // at + 2 in the second message.
        if (!r_.readU16(&extra)) return failB(name + ": creation-data count past end" + At(at));
        if (!r_.readBytes(extra, &item.creationData))
            return failB(name + ": creation data (" + std::to_string(extra) + " bytes) past end" + At(at + 2));
        return true;
    }

    bool readClassicItem(DialogItemTemplate& item, std::size_t index) {
        std::size_t at = r_.offset();
        std::uint16_t id = 0;
        if (!r_.readU32(&item.style) || !r_.readU32(&item.exStyle) || !readRect(&item.x, &item.y, &item.cx, &item.cy) ||
            !r_.readU16(&id))
            return failB("item " + std::to_string(index) + " past end" + At(at));
        // Plain widening would turn 0xFFFF into 65535, so -1 is set explicitly; 0xFFFE stays
        // 65534.
        item.id = (id == 0xFFFF) ? -1 : id;
        if (!extentsPossible("item " + std::to_string(index), item.cx, item.cy)) return false;
        return itemTail(item, index);
    }

    bool readExtendedItem(DialogItemTemplate& item, std::size_t index) {
        std::size_t at = r_.offset();
        std::uint32_t id = 0;
        if (!r_.readU32(&item.helpId) || !r_.readU32(&item.exStyle) || !r_.readU32(&item.style) ||
            !readRect(&item.x, &item.y, &item.cx, &item.cy) || !r_.readU32(&id))
            return failB("item " + std::to_string(index) + " past end" + At(at));
        item.id = static_cast<std::int32_t>(id);
        if (!extentsPossible("item " + std::to_string(index), item.cx, item.cy)) return false;
        return itemTail(item, index);
    }

    // The one position all read methods share; a successful read leaves it just past its field,
    // where the next one starts.
    ResourceReader r_;
};

}  // namespace

std::optional<DialogTemplate> DialogTemplateParser::parse(ResourceSpan data, std::string* error,
                                                          std::optional<DialogTemplateForm> expected) {
    // Null data of size 0 passes on to run, which reports a truncated header of 0 bytes.
    if (data.data == nullptr && data.size != 0) {
        if (error) *error = "dialog template: no data";
        return std::nullopt;
    }
    Parser parser(data);
    auto result = parser.run(expected);
    // The caller's text is written only on failure, so the returned optional, not the text, tells
    // whether parsing worked.
    if (!result && error) *error = parser.error;
    return result;
}

std::optional<DialogTemplate> LoadDialogTemplate(WORD id, std::string* error) {
    auto bytes = FindResource(RT_DIALOG, id);
    if (!bytes) {
        if (error) *error = "dialog template " + std::to_string(id) + ": no such resource";
        return std::nullopt;
    }
    // No form is passed, so a resource of either form loads.
    return DialogTemplateParser::parse(*bytes, error);
}

}  // namespace plat
