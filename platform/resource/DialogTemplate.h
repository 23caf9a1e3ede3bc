// A dialog template in memory: what the dialog manager needs to build a
// dialog and its controls. Texts are UTF-8; positions and sizes are dialog
// units. DialogTemplateParser reads the binary forms into this record and
// DialogTemplateWriter writes it back out.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/WinTypes.h"

namespace plat {

// A name that is either absent, a 16-bit ordinal or a string. In the binary
// forms an absent name and an empty string share one encoding, and read back
// as absent.
struct NameOrOrdinal {
    enum class Kind { None, Ordinal, String };

    Kind kind = Kind::None;
    WORD ordinal = 0;
    std::string text;  // UTF-8, for Kind::String

    static NameOrOrdinal none() { return {}; }
    static NameOrOrdinal fromOrdinal(WORD value) { return {Kind::Ordinal, value, {}}; }
    static NameOrOrdinal fromString(std::string utf8) { return {Kind::String, 0, std::move(utf8)}; }

    bool isNone() const { return kind == Kind::None; }
    bool isOrdinal() const { return kind == Kind::Ordinal; }
    bool isString() const { return kind == Kind::String; }
    // The text of a string, "" for none or an ordinal.
    const std::string& str() const {
        static const std::string kEmpty;
        return kind == Kind::String ? text : kEmpty;
    }

    bool operator==(const NameOrOrdinal& o) const {
        if (kind != o.kind) return false;
        if (kind == Kind::Ordinal) return ordinal == o.ordinal;
        if (kind == Kind::String) return text == o.text;
        return true;
    }
    bool operator!=(const NameOrOrdinal& o) const { return !(*this == o); }
};

enum class DialogTemplateForm {
    Classic,   // DLGTEMPLATE / DLGITEMTEMPLATE
    Extended,  // DLGTEMPLATEEX / DLGITEMTEMPLATEEX (version 1, signature 0xFFFF)
};

// Present when the dialog style has DS_SETFONT. The classic form stores only
// the point size and face; weight, italic and charset then read as 0, false
// and 1 (the default character set).
struct DialogFont {
    WORD pointSize = 0;
    WORD weight = 0;
    bool italic = false;
    BYTE charset = 1;
    std::string face;

    bool operator==(const DialogFont& o) const {
        return pointSize == o.pointSize && weight == o.weight && italic == o.italic && charset == o.charset &&
               face == o.face;
    }
    bool operator!=(const DialogFont& o) const { return !(*this == o); }
};

struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD helpId = 0;  // extended form only
    SHORT x = 0;
    SHORT y = 0;
    SHORT cx = 0;
    SHORT cy = 0;
    // The classic form stores a 16-bit id, and 0xFFFF there reads as -1; the
    // extended form stores 32 bits, so 0x0000FFFF stays 65535 and 0xFFFFFFFF
    // is -1.
    int id = 0;
    // An ordinal (DLG_CLASS_BUTTON ...) or a class name; a class id in braces
    // names a hosted control.
    NameOrOrdinal windowClass;
    // The control's text, or an ordinal naming a resource (the icon of an
    // SS_ICON static).
    NameOrOrdinal title;
    std::vector<std::uint8_t> creationData;

    bool operator==(const DialogItemTemplate& o) const {
        return style == o.style && exStyle == o.exStyle && helpId == o.helpId && x == o.x && y == o.y && cx == o.cx &&
               cy == o.cy && id == o.id && windowClass == o.windowClass && title == o.title &&
               creationData == o.creationData;
    }
    bool operator!=(const DialogItemTemplate& o) const { return !(*this == o); }
};

// An item as a template lists it: class, id, position and size in dialog
// units, style and text; the rest left at its default.
inline DialogItemTemplate DialogItem(NameOrOrdinal windowClass, int id, SHORT x, SHORT y, SHORT cx, SHORT cy,
                                     DWORD style, NameOrOrdinal title) {
    DialogItemTemplate item;
    item.windowClass = std::move(windowClass);
    item.id = id;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.style = style;
    item.title = std::move(title);
    return item;
}

struct DialogTemplate {
    DialogTemplateForm form = DialogTemplateForm::Classic;
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD helpId = 0;  // extended form only
    SHORT x = 0;
    SHORT y = 0;
    SHORT cx = 0;
    SHORT cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;  // none: the standard dialog class
    std::string caption;
    DialogFont font;  // meaningful when hasFont()
    std::vector<DialogItemTemplate> items;

    bool hasFont() const { return (style & DS_SETFONT) != 0; }

    bool operator==(const DialogTemplate& o) const {
        return form == o.form && style == o.style && exStyle == o.exStyle && helpId == o.helpId && x == o.x &&
               y == o.y && cx == o.cx && cy == o.cy && menu == o.menu && windowClass == o.windowClass &&
               caption == o.caption && font == o.font && items == o.items;
    }
    bool operator!=(const DialogTemplate& o) const { return !(*this == o); }
};

}  // namespace plat
