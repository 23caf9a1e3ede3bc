// The settings file's text, read and written back. The first byte picks a
// key, the second is the length of a value that follows; the rest is the
// file. Reading tells each line at most once and with a line the text has;
// a value set must read back as set, with every other key, every unread
// line and every other line of the text as it was; a refusal leaves the
// text untouched, and no value with a line break is ever taken.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/settings/SettingsText.h"

namespace {

struct Key {
    const char* section;
    const char* key;
};
const Key kKeys[] = {
    {"devices", "mount"}, {"devices", "camera"}, {"files", "pictures"}, {"gamepad", "button.a"}, {"s", "k"},
    {"", "top"}};

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        // A line end may be given to a last line that had none: the file's
        // own (CRLF, say), after whatever the line held.
        std::string line = text.substr(at, nl - at);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        at = nl + 1;
    }
    return out;
}

// Whether `part` is `whole` with lines left out (in order).
bool Within(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t j = 0;
    for (const std::string& line : part) {
        while (j < whole.size() && whole[j] != line) ++j;
        if (j == whole.size()) return false;
        ++j;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Key& k = kKeys[data[0] % (sizeof kKeys / sizeof kKeys[0])];
    const std::size_t length = std::min<std::size_t>(data[1], size - 2);
    const std::string value(reinterpret_cast<const char*>(data + 2), length);
    const std::string text(reinterpret_cast<const char*>(data + 2 + length), size - 2 - length);

    const plat::SettingsText read(text);
    FUZZ_CHECK(read.text() == text);
    const std::vector<std::string> lines = LinesOf(text);
    int last = 0;
    for (const auto& d : read.diagnostics()) {
        FUZZ_CHECK(d.line >= 1 && d.line <= static_cast<int>(lines.size()) && d.line >= last);
        last = d.line;
    }
    last = 0;
    for (const auto& e : read.entries()) {
        FUZZ_CHECK(e.line > last && e.line <= static_cast<int>(lines.size()));
        FUZZ_CHECK(e.value.find('\n') == std::string::npos);
        last = e.line;
    }

    plat::SettingsText edited = read;
    std::string why;
    const plat::SettingsEntry* old = read.find(k.section, k.key);
    if (!edited.set(k.section, k.key, value, &why)) {
        FUZZ_CHECK(!why.empty());
        FUZZ_CHECK(edited.text() == text);
        return 0;
    }
    FUZZ_CHECK(value.find('\n') == std::string::npos && value.find('\r') == std::string::npos);
    const plat::SettingsText again(edited.text());
    FUZZ_CHECK(again.value(k.section, k.key) == value);
    for (const auto& e : read.entries())
        if (e.section != k.section || e.key != k.key) FUZZ_CHECK(again.value(e.section, e.key) == e.value);
    FUZZ_CHECK(again.entries().size() == read.entries().size() + (old ? 0 : 1));
    FUZZ_CHECK(again.diagnostics().size() == read.diagnostics().size());
    // Every line but the one whose value changed is still there, in order.
    std::vector<std::string> kept = lines;
    if (old && old->value != value) kept.erase(kept.begin() + (old->line - 1));
    FUZZ_CHECK(Within(kept, LinesOf(edited.text())));
    // Setting it again changes nothing.
    plat::SettingsText twice = edited;
    FUZZ_CHECK(twice.set(k.section, k.key, value, &why) && twice.text() == edited.text());
    return 0;
}
