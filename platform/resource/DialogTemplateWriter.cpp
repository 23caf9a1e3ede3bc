#include "platform/resource/DialogTemplateWriter.h"

#include "platform/resource/ResourceText.h"
#include "platform/resource/ResourceWriter.h"

namespace plat {

namespace {

class Writer {
public:
    explicit Writer(const DialogTemplate& dlg) : dlg_(dlg), extended_(dlg.form == DialogTemplateForm::Extended) {}

    std::optional<std::vector<std::uint8_t>> run() {
        if (!check()) return std::nullopt;
        if (extended_) {
            w_.u16(1);
            w_.u16(0xFFFF);
            w_.u32(dlg_.helpId);
            w_.u32(dlg_.exStyle);
            w_.u32(dlg_.style);
        } else {
            w_.u32(dlg_.style);
            w_.u32(dlg_.exStyle);
        }
        w_.u16(static_cast<std::uint16_t>(dlg_.items.size()));
        writeRect(dlg_.x, dlg_.y, dlg_.cx, dlg_.cy);
        if (!writeName(dlg_.menu, "menu") || !writeName(dlg_.windowClass, "class") ||
            !writeString(dlg_.caption, "caption"))
            return std::nullopt;
        if (dlg_.hasFont()) {
            w_.u16(dlg_.font.pointSize);
            if (extended_) {
                w_.u16(dlg_.font.weight);
                w_.u8(dlg_.font.italic ? 1 : 0);
                w_.u8(dlg_.font.charset);
            }
            if (!writeString(dlg_.font.face, "font face")) return std::nullopt;
        }
        for (std::size_t i = 0; i < dlg_.items.size(); ++i) {
            const DialogItemTemplate& item = dlg_.items[i];
            const std::string name = "item " + std::to_string(i);
            w_.alignTo(4);
            if (extended_) {
                w_.u32(item.helpId);
                w_.u32(item.exStyle);
                w_.u32(item.style);
                writeRect(item.x, item.y, item.cx, item.cy);
                w_.u32(static_cast<std::uint32_t>(item.id));
            } else {
                w_.u32(item.style);
                w_.u32(item.exStyle);
                writeRect(item.x, item.y, item.cx, item.cy);
                w_.u16(static_cast<std::uint16_t>(item.id));
            }
            if (!writeName(item.windowClass, name + " class") || !writeName(item.title, name + " title"))
                return std::nullopt;
            w_.u16(static_cast<std::uint16_t>(item.creationData.size()));
            w_.bytes(item.creationData);
        }
        return w_.take();
    }

    std::string error;

private:
    bool fail(std::string what) {
        error = "dialog template: " + std::move(what);
        return false;
    }

    bool check() {
        if (dlg_.items.size() > 0xFFFF) return fail("more than 65535 items");
        if (dlg_.cx < 0 || dlg_.cy < 0) return fail("dialog: negative size");
        if (!extended_) {
            if (dlg_.helpId != 0) return fail("the classic form has no help id");
            if (dlg_.hasFont() && (dlg_.font.weight != 0 || dlg_.font.italic || dlg_.font.charset != 1))
                return fail("the classic form stores no font weight, italic or charset");
        }
        for (std::size_t i = 0; i < dlg_.items.size(); ++i) {
            const DialogItemTemplate& item = dlg_.items[i];
            const std::string name = "item " + std::to_string(i);
            if (item.creationData.size() > 0xFFFF) return fail(name + ": more than 65535 bytes of creation data");
            if (item.cx < 0 || item.cy < 0) return fail(name + ": negative size");
            if (!extended_) {
                if (item.helpId != 0) return fail(name + ": the classic form has no help id");
                if (item.id < -1 || item.id > 0xFFFF)
                    return fail(name + ": id " + std::to_string(item.id) + " does not fit the classic form's 16 bits");
            }
        }
        return true;
    }

    void writeRect(SHORT x, SHORT y, SHORT cx, SHORT cy) {
        w_.i16(x);
        w_.i16(y);
        w_.i16(cx);
        w_.i16(cy);
    }

    // Converts and checks every text before it is written. An embedded NUL would end the stored
    // text early, and a reader would take the rest for the next field.
    bool encode(const std::string& utf8, const std::string& what, std::u16string* out) {
        if (!ResourceText::toUtf16(utf8, out)) return fail(what + ": not valid UTF-8");
        if (out->find(u'\0') != std::u16string::npos) return fail(what + ": contains a NUL character");
        return true;
    }

    bool writeString(const std::string& utf8, const std::string& what) {
        std::u16string text;
        if (!encode(utf8, what, &text)) return false;
        w_.utf16z(text);
        return true;
    }

    bool writeName(const NameOrOrdinal& name, const std::string& what) {
        switch (name.kind) {
            case NameOrOrdinal::Kind::None: w_.u16(0); return true;
            case NameOrOrdinal::Kind::Ordinal:
                w_.u16(0xFFFF);
                w_.u16(name.ordinal);
                return true;
            case NameOrOrdinal::Kind::String: {
                std::u16string text;
                if (!encode(name.text, what, &text)) return false;
                if (!text.empty() && text[0] == 0xFFFF) return fail(what + ": a name may not begin with U+FFFF");
                w_.utf16z(text);
                return true;
            }
        }
        return fail(what + ": unknown name kind");
    }

    const DialogTemplate& dlg_;
    const bool extended_;
    ResourceWriter w_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> DialogTemplateWriter::write(const DialogTemplate& dlg, std::string* error) {
    Writer writer(dlg);
    auto bytes = writer.run();
    // On success *error is left as it was.
    if (!bytes && error) *error = writer.error;
    return bytes;
}

}  // namespace plat
