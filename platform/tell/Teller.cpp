#include "platform/tell/Teller.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "platform/text/Escape.h"

namespace plat {

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Where an escape "\xNN" that covers position i begins, or i.
std::size_t EscapeStart(const std::string& s, std::size_t i) {
    for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
        const std::size_t at = i - back;
        if (s[at] == '\\' && at + 1 < s.size() && s[at + 1] == 'x' && at + 4 > i) return at;
    }
    return i;
}

// A cut at i moved back to the start of the character or escape it is in.
std::size_t CutBefore(const std::string& s, std::size_t i) {
    while (i > 0 && i < s.size() && Continuation(static_cast<unsigned char>(s[i]))) --i;
    return EscapeStart(s, i);
}

// A cut at i moved on past the character or escape it is in.
std::size_t CutAfter(const std::string& s, std::size_t i) {
    while (i < s.size() && Continuation(static_cast<unsigned char>(s[i]))) ++i;
    const std::size_t e = EscapeStart(s, i);
    return e != i ? std::min(s.size(), e + 4) : i;
}

std::string Bracket(const std::string& where, const std::string& code) {
    if (where.empty() && code.empty()) return {};
    if (where.empty()) return " [" + code + "]";
    if (code.empty()) return " [" + where + "]";
    return " [" + where + ": " + code + "]";
}

}  // namespace

Teller::Teller(Out out, Clock clock) : m_out(std::move(out)), m_clock(std::move(clock)) {}

std::string Teller::Shortened(std::string s, std::size_t max) {
    while (s.size() > max) {
        // The longest run without a space.
        std::size_t best = 0, bestLength = 0;
        for (std::size_t i = 0; i < s.size();) {
            if (s[i] == ' ') {
                ++i;
                continue;
            }
            std::size_t j = s.find(' ', i);
            if (j == std::string::npos) j = s.size();
            if (j - i > bestLength) best = i, bestLength = j - i;
            i = j;
        }
        if (bestLength <= kShortestRun) break;
        const std::size_t excess = s.size() - max;
        const std::size_t target = std::max(kShortestRun, bestLength > excess ? bestLength - excess : 0);
        const std::size_t keep = target - 3;
        const std::size_t headEnd = CutBefore(s, best + (keep + 1) / 2);
        const std::size_t tailStart = CutAfter(s, best + bestLength - keep / 2);
        if (tailStart <= headEnd + 3) break;
        s = s.substr(0, headEnd) + "..." + s.substr(tailStart);
    }
    return s;
}

std::string Teller::TimeOfDay(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

void Teller::summarise(Episode& e, const Now& now) {
    // Which episode it counts: since the line before (the first of the
    // episode, or the summary before), up to the last repeat.
    const std::string from = TimeOfDay(e.lastLine.wall), to = TimeOfDay(e.lastRepeat);
    const std::string span = e.pending == 1 || from == to ? "at " + to : "from " + from + " to " + to;
    const std::string more = e.summarised ? " more" : "";
    const std::string times = e.pending == 1 ? "once" + more : std::to_string(e.pending) + more + " times";
    m_out(Shortened("pelmora: " + e.said + " (repeated " + times + " " + span + ")" + Bracket({}, e.code), kMaxLine));
    e.pending = 0;
    e.summarised = true;
    e.lastLine = now;
}

void Teller::notice(const Message& m, const std::string& said) {
    if (!m.onStrip) return;
    const std::string head = m.notice == Word::Count ? std::string() : Say(m.notice);
    const std::string text = m.notice == Word::Count ? said : head + Escaped(m.detail);
    DeviceStatus::instance().notice(Shortened(text, kMaxLine), kNoticeLasting, m.severity, head);
}

void Teller::tell(const Message& m) {
    std::lock_guard<std::mutex> hold(m_lock);
    const Now now = m_clock();
    for (auto& [part, e] : m_episodes)
        if (e.pending > 0 && now.steady - e.lastLine.steady >= kSummaryPeriod) summarise(e, now);

    LastMessage& last = m_last[m.part];
    auto it = m_episodes.find(m.part);
    // A repeat is known by the words as they came, before any escaping: a
    // flood of the same refusal costs a comparison each.
    if (it != m_episodes.end() && it->second.severity == m.severity && it->second.text == m.text &&
        it->second.cure == m.cure && it->second.rawCode == m.code) {
        Episode& e = it->second;
        ++e.pending;
        e.lastRepeat = now.wall;
        ++last.repeats;
        last.at = now.wall;
        // The notice stays while the repeats go on, renewed once a second.
        if (now.steady - e.noticed >= std::chrono::seconds(1)) {
            e.noticed = now.steady;
            notice(m, e.said);
        }
        return;
    }
    // Another message about the part ends the episode of the one before.
    if (it != m_episodes.end()) {
        if (it->second.pending > 0) summarise(it->second, now);
        m_episodes.erase(it);
    }
    const std::string text = Escaped(m.text), cure = Escaped(m.cure);
    const std::string said = cure.empty() ? text : text + " — " + cure;
    const std::string code = Escaped(m.code);
    m_out(Shortened("pelmora: " + said + Bracket(Escaped(m.where), code), kMaxLine));
    Episode e{m.severity, m.text, m.cure, m.code, said, code};
    e.lastLine = now;
    e.lastRepeat = now.wall;
    e.noticed = now.steady;
    m_episodes.emplace(m.part, std::move(e));
    last = LastMessage{m.severity, Shortened(text, kMaxKept), Shortened(cure, kMaxKept), now.wall, 0};
    notice(m, said);
}

void Teller::summariseAll() {
    std::lock_guard<std::mutex> hold(m_lock);
    const Now now = m_clock();
    for (auto& [part, e] : m_episodes)
        if (e.pending > 0) summarise(e, now);
}

std::optional<LastMessage> Teller::last(const Part& part) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_last.find(part);
    if (it == m_last.end()) return std::nullopt;
    return it->second;
}

void Teller::forget() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_episodes.clear();
    m_last.clear();
}

}  // namespace plat
