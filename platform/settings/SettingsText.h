// The text of a settings file in INI form ("[section]", "key = value",
// comments after ; or #): read with libinih, and edited line by line so
// that what the operator wrote stays as written. A new value replaces the
// old one in place (its line's comment kept), a new key goes to the end of
// its section, a new section to the end of the file; every other byte, the
// comments, the unknown keys and their order, stays as it was.
//
// Reading never fails: a line that cannot be read is a diagnostic naming
// its line, and the rest is read. Of a key given twice in a section, the
// later line is used (and the repeat told). An indented line after a key is
// the library's continuation of that key's value: it is told and not used,
// since every value here is one line. Lines are at most kMaxLine bytes.
//
// Values are kept as the file holds them, raw: they may hold any byte but
// the line break, terminal escapes included; whoever shows one escapes it.
// Writing refuses a value that would not read back the same from the file
// (a line break or other control character, spaces around it, a " ;" that
// would start a comment, a line too long), so no value can add a line or a
// key to the file.
//
// Threads: a plain value; one thread at a time per object.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plat {

// One thing wrong with a setting, for the operator: where, what, and what
// to do. Bytes quoted from outside (the file's text, a variable's value)
// are raw here: escape them before showing.
struct SettingsDiagnostic {
    std::string file;  // the settings file, or the variable ("PELMORA_COMM1") the mistake is in
    int line = 0;      // 1-based; 0 when it concerns the file (or the variable) as a whole
    std::string text;  // what is wrong: "line 4 is not read: ..."
    std::string cure;  // what the operator can do about it

    bool operator==(const SettingsDiagnostic& o) const {
        return file == o.file && line == o.line && text == o.text && cure == o.cure;
    }
};

struct SettingsEntry {
    std::string section;
    std::string key;
    std::string value;
    int line = 0;  // 1-based
};

class SettingsText {
public:
    // The longest line read: longer ones are told and not read (the
    // library's own limit, less the line end it needs room for).
    static const std::size_t kMaxLine;

    SettingsText() = default;
    // file names the text in its diagnostics.
    explicit SettingsText(std::string text, std::string file = {});

    const std::string& text() const { return m_text; }
    const std::string& file() const { return m_file; }
    // The keys in use, each once (the later line of a repeated key), in the
    // order of their lines.
    const std::vector<SettingsEntry>& entries() const { return m_entries; }
    const SettingsEntry* find(const std::string& section, const std::string& key) const;
    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    // Whether a "[section]" line or a key of the section is in the text.
    bool hasSection(const std::string& section) const;
    // What could not be read, in the order of the lines.
    const std::vector<SettingsDiagnostic>& diagnostics() const { return m_diagnostics; }

    // Gives the key of the section the value, editing the text as above.
    // The same value again changes nothing. false, with the reason in *why
    // and the text unchanged, when the value cannot be written so that it
    // reads back the same (or section or key is no name the file can hold).
    bool set(const std::string& section, const std::string& key, const std::string& value, std::string* why);

private:
    enum class LineKind { Other, Header, Key, Continuation, Malformed, TooLong };
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\n", "\r\n", or "" for a last line without one
        LineKind kind = LineKind::Other;
        std::string section;  // a header's name; a key's section
        std::string key;
    };

    static Line MadeLine(std::string text, std::string end);
    void read();
    void tell(int line, std::string text, std::string cure);
    std::string lineEnd() const;
    // Whether `edited` holds what this text holds, but section/key = value.
    bool agrees(const SettingsText& edited, const std::string& section, const std::string& key,
                const std::string& value) const;

    std::string m_text;
    std::string m_file;
    std::vector<Line> m_lines;
    std::vector<SettingsEntry> m_entries;
    std::vector<SettingsDiagnostic> m_diagnostics;
};

}  // namespace plat
