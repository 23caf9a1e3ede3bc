// Implements SettingsText: libinih reads the text, handed one line at a
// time through its stream reader so that each handler call is known by its
// line; a line the handler never saw is asked of the library on its own
// (a header, a comment or blank, or a line it cannot read). Edits are made
// on the lines and kept only when the library reads the new text as the old
// one with the one value changed.
#include "platform/settings/SettingsText.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <utility>

namespace plat {

// INI_MAX_LINE counts the line end and the terminating NUL.
const std::size_t SettingsText::kMaxLine = INI_MAX_LINE - 3;

namespace {

constexpr std::size_t kExcerpt = 60;

bool Blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string Excerpt(const std::string& s) {
    if (s.size() <= kExcerpt) return "\"" + s + "\"";
    return "\"" + s.substr(0, kExcerpt) + "...\"";
}

std::string SectionWords(const std::string& section) {
    return section.empty() ? std::string("before any [section]") : "in [" + section + "]";
}

// Why a value cannot stand in a line of the file and read back the same, in
// words; empty when it can as far as its bytes go.
std::string Unwritable(const std::string& v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        const unsigned char next = i + 1 < v.size() ? static_cast<unsigned char>(v[i + 1]) : 0;
        const unsigned char third = i + 2 < v.size() ? static_cast<unsigned char>(v[i + 2]) : 0;
        if (c == '\n' || c == '\r') return "it holds a line break, which would end its line in the file";
        // NEL and the line and paragraph separators end lines in some
        // editors; C1 controls are escapes to a terminal.
        if ((c < 0x20 && c != '\t') || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F) ||
            (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)))
            return "it holds a control character, which the settings file does not take";
    }
    if (!v.empty() &&
        (std::isspace(static_cast<unsigned char>(v.front())) || std::isspace(static_cast<unsigned char>(v.back()))))
        return "it begins or ends with a space, which the settings file does not keep";
    return {};
}

struct HandlerCall {
    std::string section, key, value;
    std::size_t line;  // 0-based
};

// What the library makes of one line alone.
struct Probe {
    bool seen = false;
    std::string section;
};

int ProbeHandler(void* user, const char* section, const char* name, const char*) {
    auto* p = static_cast<Probe*>(user);
    if (std::strcmp(name, "probe") == 0) {
        p->seen = true;
        p->section = section;
    }
    return 1;
}

}  // namespace

SettingsText::SettingsText(std::string text, std::string file) : m_text(std::move(text)), m_file(std::move(file)) {
    read();
}

void SettingsText::tell(int line, std::string text, std::string cure) {
    m_diagnostics.push_back({m_file, line, std::move(text), std::move(cure)});
}

void SettingsText::read() {
    for (std::size_t at = 0; at < m_text.size();) {
        Line l;
        const std::size_t nl = m_text.find('\n', at);
        if (nl == std::string::npos) {
            l.text = m_text.substr(at);
            at = m_text.size();
        } else {
            l.text = m_text.substr(at, nl - at);
            l.end = "\n";
            at = nl + 1;
            if (!l.text.empty() && l.text.back() == '\r') {
                l.text.pop_back();
                l.end = "\r\n";
            }
        }
        m_lines.push_back(std::move(l));
    }

    struct Feed {
        std::vector<Line>* lines;
        std::size_t next = 0;
        std::vector<HandlerCall> calls;
    } feed;
    feed.lines = &m_lines;
    // A line the library cannot take whole (too long, or with a NUL that
    // would cut it) is handed over as a blank line, so the count stays true.
    auto reader = [](char* str, int num, void* stream) -> char* {
        auto& f = *static_cast<Feed*>(stream);
        if (f.next >= f.lines->size()) return nullptr;
        Line& l = (*f.lines)[f.next++];
        if (l.text.size() > kMaxLine || l.text.size() + 2 > static_cast<std::size_t>(num)) {
            l.kind = LineKind::TooLong;
        } else if (l.text.find('\0') != std::string::npos) {
            l.kind = LineKind::Malformed;
        } else {
            std::memcpy(str, l.text.data(), l.text.size());
            str[l.text.size()] = '\n';
            str[l.text.size() + 1] = '\0';
            return str;
        }
        str[0] = '\n';
        str[1] = '\0';
        return str;
    };
    auto handler = [](void* user, const char* section, const char* name, const char* value) -> int {
        auto& f = *static_cast<Feed*>(user);
        f.calls.push_back({section, name, value, f.next - 1});
        return 1;
    };
    ini_parse_stream(reader, &feed, handler, &feed);

    std::vector<bool> called(m_lines.size());
    for (const HandlerCall& c : feed.calls) called[c.line] = true;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        Line& l = m_lines[i];
        const int number = static_cast<int>(i) + 1;
        if (l.kind == LineKind::TooLong) {
            tell(number,
                 "line " + std::to_string(number) + " is not read: it is " + std::to_string(l.text.size()) +
                     " bytes long, and a line may have at most " + std::to_string(kMaxLine),
                 "shorten it");
            continue;
        }
        if (l.kind == LineKind::Malformed) {
            tell(number, "line " + std::to_string(number) + " is not read: it holds a NUL byte",
                 "remove the byte, or the line");
            continue;
        }
        if (called[i] || Blank(l.text)) continue;
        // The first line alone, as the library reads a file's first line (a
        // byte-order mark allowed); any other after a header of no name of
        // ours, so that a header "[]" shows too.
        const char* const kOutside = "\x01";
        const std::string before = i == 0 ? std::string() : std::string("[") + kOutside + "]\n";
        const std::string probe = before + l.text + "\nprobe=1\n";
        Probe p;
        const int error = ini_parse_string(probe.c_str(), ProbeHandler, &p);
        if (error == (i == 0 ? 1 : 2)) {
            l.kind = LineKind::Malformed;
            tell(number,
                 "line " + std::to_string(number) + " is not read: it is neither a [section], a key = value nor a " +
                     "comment: " + Excerpt(l.text),
                 "write it as key = value, or begin it with # to keep it as a note");
        } else if (p.seen && p.section != (i == 0 ? "" : kOutside)) {
            l.kind = LineKind::Header;
            l.section = p.section;
        }
    }

    std::map<std::pair<std::string, std::string>, std::size_t> known;  // index in m_entries
    const HandlerCall* previous = nullptr;
    for (const HandlerCall& c : feed.calls) {
        Line& l = m_lines[c.line];
        const int number = static_cast<int>(c.line) + 1;
        l.section = c.section;
        l.key = c.key;
        bool continues = previous && !l.text.empty() && std::isspace(static_cast<unsigned char>(l.text[0])) &&
                         previous->section == c.section && previous->key == c.key;
        for (std::size_t j = continues ? previous->line + 1 : c.line; j < c.line; ++j)
            if (m_lines[j].kind == LineKind::Header) continues = false;
        const HandlerCall* before = previous;
        // A key of no name leaves nothing for a next line to continue.
        previous = c.key.empty() ? nullptr : &c;
        if (continues) {
            l.kind = LineKind::Continuation;
            tell(number,
                 "line " + std::to_string(number) + " is not read: an indented line continues the value of " + c.key +
                     " (line " + std::to_string(before->line + 1) + "), and a value is one line",
                 "begin the line at its first column");
            continue;
        }
        if (c.key.empty()) {
            l.kind = LineKind::Malformed;
            tell(number, "line " + std::to_string(number) + " is not read: a value without a key name",
                 "write the key's name before the =");
            continue;
        }
        l.kind = LineKind::Key;
        const auto id = std::make_pair(c.section, c.key);
        const auto it = known.find(id);
        if (it == known.end()) {
            known.emplace(id, m_entries.size());
            m_entries.push_back({c.section, c.key, c.value, number});
            continue;
        }
        SettingsEntry& e = m_entries[it->second];
        tell(number,
             c.key + " " + SectionWords(c.section) + " is given again on line " + std::to_string(number) +
                 " (first on line " + std::to_string(e.line) + "): line " + std::to_string(number) + " is used",
             "remove the line that is not meant");
        e.value = c.value;
        e.line = number;
    }
    std::sort(m_entries.begin(), m_entries.end(),
              [](const SettingsEntry& a, const SettingsEntry& b) { return a.line < b.line; });
    std::stable_sort(m_diagnostics.begin(), m_diagnostics.end(),
                     [](const SettingsDiagnostic& a, const SettingsDiagnostic& b) { return a.line < b.line; });
}

const SettingsEntry* SettingsText::find(const std::string& section, const std::string& key) const {
    for (const SettingsEntry& e : m_entries)
        if (e.section == section && e.key == key) return &e;
    return nullptr;
}

std::optional<std::string> SettingsText::value(const std::string& section, const std::string& key) const {
    if (const SettingsEntry* e = find(section, key)) return e->value;
    return std::nullopt;
}

bool SettingsText::hasSection(const std::string& section) const {
    for (const Line& l : m_lines)
        if ((l.kind == LineKind::Header || l.kind == LineKind::Key) && l.section == section) return true;
    return false;
}

SettingsText::Line SettingsText::MadeLine(std::string text, std::string end) {
    Line l;
    l.text = std::move(text);
    l.end = std::move(end);
    return l;
}

std::string SettingsText::lineEnd() const {
    for (const Line& l : m_lines)
        if (!l.end.empty()) return l.end;
    return "\n";
}

bool SettingsText::agrees(const SettingsText& edited, const std::string& section, const std::string& key,
                          const std::string& value) const {
    if (edited.value(section, key) != value) return false;
    std::size_t others = 0;
    for (const SettingsEntry& e : m_entries) {
        if (e.section == section && e.key == key) continue;
        if (edited.value(e.section, e.key) != e.value) return false;
        ++others;
    }
    // No key more, and nothing read otherwise than before.
    return edited.m_entries.size() == others + 1 && edited.m_diagnostics.size() == m_diagnostics.size();
}

bool SettingsText::set(const std::string& section, const std::string& key, const std::string& value, std::string* why) {
    auto refuse = [&](std::string words) {
        if (why) *why = std::move(words);
        return false;
    };
    if (section.empty() || key.empty()) return refuse("a setting needs a section and a key");
    if (std::string words = Unwritable(value); !words.empty()) return refuse(words);
    const std::string plain = key + " = " + value;
    if (plain.size() > kMaxLine)
        return refuse("it is too long for a line of the settings file (" + std::to_string(plain.size()) +
                      " bytes with its key; at most " + std::to_string(kMaxLine) + ")");
    const SettingsEntry* old = find(section, key);
    if (old && old->value == value) return true;

    const std::string end = lineEnd();
    std::vector<std::vector<Line>> tries;
    if (old) {
        // In place: the old value's bytes replaced, the rest of the line
        // (its comment) kept; else the line rewritten.
        const std::size_t i = static_cast<std::size_t>(old->line - 1);
        const std::string& t = m_lines[i].text;
        const std::size_t sep = t.find_first_of("=:");
        if (sep != std::string::npos) {
            std::size_t start = t.find_first_not_of(" \t", sep + 1);
            if (start == std::string::npos) start = t.size();
            std::string edited;
            if (old->value.empty()) {
                const std::string rest = t.substr(start);
                edited = t.substr(0, sep + 1) + " " + value + (rest.empty() ? "" : " " + rest);
            } else if (t.compare(start, old->value.size(), old->value) == 0) {
                edited = t.substr(0, start) + value + t.substr(start + old->value.size());
            }
            if (!edited.empty()) {
                tries.push_back(m_lines);
                tries.back()[i].text = edited;
            }
        }
        tries.push_back(m_lines);
        tries.back()[i].text = plain;
    } else {
        // After the last key of the section's last block (or its header).
        std::optional<std::size_t> after;
        std::string current;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const Line& l = m_lines[i];
            if (l.kind == LineKind::Header) current = l.section;
            if (current != section) continue;
            if (l.kind == LineKind::Header || l.kind == LineKind::Key || l.kind == LineKind::Continuation) after = i;
        }
        if (after) {
            std::vector<Line> lines = m_lines;
            if (lines[*after].end.empty()) lines[*after].end = end;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*after + 1), MadeLine(plain, end));
            tries.push_back(std::move(lines));
        }
        // A section of its own at the end.
        std::vector<Line> lines = m_lines;
        if (!lines.empty()) {
            if (lines.back().end.empty()) lines.back().end = end;
            if (!Blank(lines.back().text)) lines.push_back(MadeLine("", end));
        }
        lines.push_back(MadeLine("[" + section + "]", end));
        lines.push_back(MadeLine(plain, end));
        tries.push_back(std::move(lines));
    }
    for (const std::vector<Line>& lines : tries) {
        std::string text;
        for (const Line& l : lines) text += l.text + l.end;
        SettingsText edited(std::move(text), m_file);
        if (agrees(edited, section, key, value)) {
            *this = std::move(edited);
            return true;
        }
    }
    return refuse("the settings file would not read it back the same (" + SectionWords(section) + ", " + key + " = " +
                  value + ")");
}

}  // namespace plat
