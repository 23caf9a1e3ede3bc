#include "platform/resource/DialogTemplateWriter.h"

#include "platform/resource/ResourceText.h"
#include "platform/resource/ResourceWriter.h"

namespace plat {

namespace {

class Writer {
public:
    explicit Writer(const DialogTemplate& dlg) : dlg_(dlg), extended_(dlg.form == DialogTemplateForm::Extended) {}

    std::optional<std::vector<std::uint8_t>> Run() {
        if (!Check()) return std::nullopt;
        if (extended_) {
            w_.U16(1);
            w_.U16(0xFFFF);
            w_.U32(dlg_.helpId);
            w_.U32(dlg_.exStyle);
            w_.U32(dlg_.style);
        } else {
            w_.U32(dlg_.style);
            w_.U32(dlg_.exStyle);
        }
        w_.U16(static_cast<std::uint16_t>(dlg_.items.size()));
        Rect(dlg_.x, dlg_.y, dlg_.cx, dlg_.cy);
        if (!Name(dlg_.menu, "menu") || !Name(dlg_.windowClass, "class") || !String(dlg_.caption, "caption"))
            return std::nullopt;
        if (dlg_.HasFont()) {
            w_.U16(dlg_.font.pointSize);
            if (extended_) {
                w_.U16(dlg_.font.weight);
                w_.U8(dlg_.font.italic ? 1 : 0);
                w_.U8(dlg_.font.charset);
            }
            if (!String(dlg_.font.face, "font face")) return std::nullopt;
        }
        for (std::size_t i = 0; i < dlg_.items.size(); ++i) {
            const DialogItemTemplate& item = dlg_.items[i];
            const std::string name = "item " + std::to_string(i);
            w_.AlignTo(4);
            if (extended_) {
                w_.U32(item.helpId);
                w_.U32(item.exStyle);
                w_.U32(item.style);
                Rect(item.x, item.y, item.cx, item.cy);
                w_.U32(static_cast<std::uint32_t>(item.id));
            } else {
                w_.U32(item.style);
                w_.U32(item.exStyle);
                Rect(item.x, item.y, item.cx, item.cy);
                w_.U16(static_cast<std::uint16_t>(item.id));
            }
            if (!Name(item.windowClass, name + " class") || !Name(item.title, name + " title")) return std::nullopt;
            w_.U16(static_cast<std::uint16_t>(item.creationData.size()));
            w_.Bytes(item.creationData);
        }
        return w_.Take();
    }

    std::string error;

private:
    bool Fail(std::string what) {
        error = "dialog template: " + std::move(what);
        return false;
    }

    bool Check() {
        if (dlg_.items.size() > 0xFFFF) return Fail("more than 65535 items");
        if (!extended_) {
            if (dlg_.helpId != 0) return Fail("the classic form has no help id");
            if (dlg_.HasFont() && (dlg_.font.weight != 0 || dlg_.font.italic || dlg_.font.charset != 1))
                return Fail("the classic form stores no font weight, italic or charset");
        }
        for (std::size_t i = 0; i < dlg_.items.size(); ++i) {
            const DialogItemTemplate& item = dlg_.items[i];
            const std::string name = "item " + std::to_string(i);
            if (item.creationData.size() > 0xFFFF) return Fail(name + ": more than 65535 bytes of creation data");
            if (!extended_) {
                if (item.helpId != 0) return Fail(name + ": the classic form has no help id");
                if (item.id < -1 || item.id > 0xFFFF) return Fail(name + ": id " + std::to_string(item.id) +
                                                                  " does not fit the classic form's 16 bits");
            }
        }
        return true;
    }

    void Rect(SHORT x, SHORT y, SHORT cx, SHORT cy) {
        w_.I16(x);
        w_.I16(y);
        w_.I16(cx);
        w_.I16(cy);
    }

    bool Encode(const std::string& utf8, const std::string& what, std::u16string* out) {
        if (!ResourceText::ToUtf16(utf8, out)) return Fail(what + ": not valid UTF-8");
        if (out->find(u'\0') != std::u16string::npos) return Fail(what + ": contains a NUL character");
        return true;
    }

    bool String(const std::string& utf8, const std::string& what) {
        std::u16string text;
        if (!Encode(utf8, what, &text)) return false;
        w_.Utf16z(text);
        return true;
    }

    bool Name(const NameOrOrdinal& name, const std::string& what) {
        switch (name.kind) {
            case NameOrOrdinal::Kind::None:
                w_.U16(0);
                return true;
            case NameOrOrdinal::Kind::Ordinal:
                w_.U16(0xFFFF);
                w_.U16(name.ordinal);
                return true;
            case NameOrOrdinal::Kind::String: {
                std::u16string text;
                if (!Encode(name.text, what, &text)) return false;
                if (!text.empty() && text[0] == 0xFFFF) return Fail(what + ": a name may not begin with U+FFFF");
                w_.Utf16z(text);
                return true;
            }
        }
        return Fail(what + ": unknown name kind");
    }

    const DialogTemplate& dlg_;
    const bool extended_;
    ResourceWriter w_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> DialogTemplateWriter::Write(const DialogTemplate& dlg, std::string* error) {
    Writer writer(dlg);
    auto bytes = writer.Run();
    if (!bytes && error) *error = writer.error;
    return bytes;
}

}  // namespace plat
