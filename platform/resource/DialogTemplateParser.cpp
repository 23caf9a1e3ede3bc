#include "platform/resource/DialogTemplateParser.h"

#include <cstdio>

#include "platform/resource/ResourceReader.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceText.h"

namespace plat {

namespace {

constexpr std::size_t kClassicHeaderSize = 18;
constexpr std::size_t kExtendedHeaderSize = 26;
// Header plus the three shortest fields (class, title, creation-data count).
constexpr std::size_t kClassicMinItemSize = 18 + 6;
constexpr std::size_t kExtendedMinItemSize = 24 + 6;

std::string At(std::size_t offset) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " at offset %zu", offset);
    return buf;
}

class Parser {
public:
    explicit Parser(ResourceSpan data) : r_(data) {}

    std::optional<DialogTemplate> Run(std::optional<DialogTemplateForm> expected) {
        std::uint16_t w0 = 0, w1 = 0;
        if (r_.size() < 4) return Fail("truncated header (" + std::to_string(r_.size()) + " bytes)");
        r_.ReadU16(&w0);
        r_.ReadU16(&w1);
        r_.Seek(0);
        const bool extended = (w1 == 0xFFFF);
        if (expected == DialogTemplateForm::Extended && !extended)
            return Fail("bad signature 0x" + Hex(w1) + " (extended template expected)");
        if (expected == DialogTemplateForm::Classic && extended)
            return Fail("extended template where a classic one was expected");
        if (extended && w0 != 1) return Fail("unsupported extended template version " + std::to_string(w0));

        DialogTemplate dlg;
        dlg.form = extended ? DialogTemplateForm::Extended : DialogTemplateForm::Classic;
        std::uint16_t count = 0;
        if (!(extended ? ReadExtendedHeader(dlg, &count) : ReadClassicHeader(dlg, &count))) return std::nullopt;
        if (!ReadName(&dlg.menu, "menu") || !ReadName(&dlg.windowClass, "class")) return std::nullopt;
        if (!ReadString(&dlg.caption, "caption")) return std::nullopt;
        if (dlg.HasFont() && !ReadFont(dlg)) return std::nullopt;

        const std::size_t minItem = extended ? kExtendedMinItemSize : kClassicMinItemSize;
        if (static_cast<std::size_t>(count) * minItem > r_.remaining())
            return Fail("item count " + std::to_string(count) + " larger than the data holds (" +
                        std::to_string(r_.remaining()) + " bytes left)");
        dlg.items.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (!r_.AlignTo(4) || r_.AtEnd())
                return Fail("item count " + std::to_string(count) + " larger than data: item " +
                            std::to_string(i) + " past end");
            DialogItemTemplate item;
            if (!(extended ? ReadExtendedItem(item, i) : ReadClassicItem(item, i))) return std::nullopt;
            dlg.items.push_back(std::move(item));
        }
        return dlg;
    }

    std::string error;

private:
    static std::string Hex(unsigned v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04X", v);
        return buf;
    }

    std::nullopt_t Fail(std::string what) {
        error = "dialog template: " + std::move(what);
        return std::nullopt;
    }

    bool FailB(std::string what) {
        Fail(std::move(what));
        return false;
    }

    bool ReadRect(SHORT* x, SHORT* y, SHORT* cx, SHORT* cy) {
        return r_.ReadI16(x) && r_.ReadI16(y) && r_.ReadI16(cx) && r_.ReadI16(cy);
    }

    bool ReadClassicHeader(DialogTemplate& dlg, std::uint16_t* count) {
        if (r_.remaining() < kClassicHeaderSize)
            return FailB("truncated header (" + std::to_string(r_.remaining()) + " of " +
                         std::to_string(kClassicHeaderSize) + " bytes)");
        r_.ReadU32(&dlg.style);
        r_.ReadU32(&dlg.exStyle);
        r_.ReadU16(count);
        ReadRect(&dlg.x, &dlg.y, &dlg.cx, &dlg.cy);
        return true;
    }

    bool ReadExtendedHeader(DialogTemplate& dlg, std::uint16_t* count) {
        if (r_.remaining() < kExtendedHeaderSize)
            return FailB("truncated header (" + std::to_string(r_.remaining()) + " of " +
                         std::to_string(kExtendedHeaderSize) + " bytes)");
        r_.Skip(4);  // version and signature, checked already
        r_.ReadU32(&dlg.helpId);
        r_.ReadU32(&dlg.exStyle);
        r_.ReadU32(&dlg.style);
        r_.ReadU16(count);
        ReadRect(&dlg.x, &dlg.y, &dlg.cx, &dlg.cy);
        return true;
    }

    bool ReadString(std::string* out, const std::string& what) {
        std::size_t at = r_.offset();
        std::u16string text;
        if (!r_.ReadUtf16z(&text)) return FailB(what + ": unterminated string" + At(at));
        *out = ResourceText::ToUtf8(text);
        return true;
    }

    bool ReadName(NameOrOrdinal* out, const std::string& what) {
        std::size_t at = r_.offset();
        std::uint16_t first = 0;
        if (!r_.PeekU16(&first)) return FailB(what + ": truncated" + At(at));
        if (first == 0) {
            r_.Skip(2);
            *out = NameOrOrdinal::None();
            return true;
        }
        if (first == 0xFFFF) {
            std::uint16_t ordinal = 0;
            r_.Skip(2);
            if (!r_.ReadU16(&ordinal)) return FailB(what + ": truncated ordinal" + At(at));
            *out = NameOrOrdinal::Ordinal(ordinal);
            return true;
        }
        std::string text;
        if (!ReadString(&text, what)) return false;
        *out = NameOrOrdinal::String(std::move(text));
        return true;
    }

    bool ReadFont(DialogTemplate& dlg) {
        std::size_t at = r_.offset();
        DialogFont& f = dlg.font;
        if (!r_.ReadU16(&f.pointSize)) return FailB("font: truncated" + At(at));
        if (dlg.form == DialogTemplateForm::Extended) {
            std::uint8_t italic = 0;
            if (!r_.ReadU16(&f.weight) || !r_.ReadU8(&italic) || !r_.ReadU8(&f.charset))
                return FailB("font: truncated" + At(at));
            f.italic = italic != 0;
        }
        return ReadString(&f.face, "font face");
    }

    bool ItemTail(DialogItemTemplate& item, std::size_t index) {
        const std::string name = "item " + std::to_string(index);
        if (!ReadName(&item.windowClass, name + " class") || !ReadName(&item.title, name + " title")) return false;
        std::size_t at = r_.offset();
        std::uint16_t extra = 0;
        if (!r_.ReadU16(&extra)) return FailB(name + ": creation-data count past end" + At(at));
        if (!r_.ReadBytes(extra, &item.creationData))
            return FailB(name + ": creation data (" + std::to_string(extra) + " bytes) past end" + At(at + 2));
        return true;
    }

    bool ReadClassicItem(DialogItemTemplate& item, std::size_t index) {
        std::size_t at = r_.offset();
        std::uint16_t id = 0;
        if (!r_.ReadU32(&item.style) || !r_.ReadU32(&item.exStyle) ||
            !ReadRect(&item.x, &item.y, &item.cx, &item.cy) || !r_.ReadU16(&id))
            return FailB("item " + std::to_string(index) + " past end" + At(at));
        item.id = (id == 0xFFFF) ? -1 : id;
        return ItemTail(item, index);
    }

    bool ReadExtendedItem(DialogItemTemplate& item, std::size_t index) {
        std::size_t at = r_.offset();
        std::uint32_t id = 0;
        if (!r_.ReadU32(&item.helpId) || !r_.ReadU32(&item.exStyle) || !r_.ReadU32(&item.style) ||
            !ReadRect(&item.x, &item.y, &item.cx, &item.cy) || !r_.ReadU32(&id))
            return FailB("item " + std::to_string(index) + " past end" + At(at));
        item.id = static_cast<std::int32_t>(id);
        return ItemTail(item, index);
    }

    ResourceReader r_;
};

}  // namespace

std::optional<DialogTemplate> DialogTemplateParser::Parse(ResourceSpan data, std::string* error,
                                                          std::optional<DialogTemplateForm> expected) {
    if (data.data == nullptr && data.size != 0) {
        if (error) *error = "dialog template: no data";
        return std::nullopt;
    }
    Parser parser(data);
    auto result = parser.Run(expected);
    if (!result && error) *error = parser.error;
    return result;
}

std::optional<DialogTemplate> LoadDialogTemplate(WORD id, std::string* error) {
    auto bytes = FindResource(RT_DIALOG, id);
    if (!bytes) {
        if (error) *error = "dialog template " + std::to_string(id) + ": no such resource";
        return std::nullopt;
    }
    return DialogTemplateParser::Parse(*bytes, error);
}

}  // namespace plat
