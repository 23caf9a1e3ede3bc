/*
 * Turns exceptions that escape handlers into lines on a stream, without flooding it when one
 * failure repeats. Report has Describe rethrow the exception to learn its type, code and text, and
 * looks those three up in m_seen. A new combination is printed at once, while a known one only
 * raises its pending count. WriteSummary later prints and resets that count, called from Report or
 * Flush.
 */
#include "framework/FailureReport.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <typeinfo>

#include "framework/CException.h"

namespace {

// The demangler returns a malloc'd buffer, hence free as the deleter. If it fails, the raw name is
// used, such as St13runtime_error for std::runtime_error.
std::string Demangle(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// One line, bounded, never cut inside a UTF-8 sequence.
std::string OneLine(const std::string& in) {
    std::string out = in.empty() ? std::string("-") : in;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    if (out.size() > FailureReport::kMaxText) {
        // Steps back while the first dropped byte is a continuation byte. With a three-byte
        // character at offsets 999 to 1001, n goes from 1000 to 999 and the whole character goes.
        // The dots can take the result to kMaxText + 3 bytes.
        std::size_t n = FailureReport::kMaxText;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
        out.resize(n);
        out += "...";
    }
    return out;
}

// What the operator reads first: the failure's own words, or, for one that
// brings none, that something failed unexpectedly.
std::string Said(const FailureReport::Description& d) {
    return d.text != "-" ? d.text : "an unexpected failure, of a kind that tells no more";
}

}  // namespace

FailureReport::FailureReport(std::FILE* out) : m_out(out) {}

FailureReport::Description FailureReport::Describe(const std::exception_ptr& failure) {
    Description d;
    try {
        std::rethrow_exception(failure);
    } catch (const CException& e) {
        d = {Demangle(typeid(e)), e.GetErrorCode(), e.what()};
    } catch (const std::system_error& e) {
        // system_error derives from std::exception, so it must be caught first or its code would
        // be lost. A generic error 2 gives "generic 2".
        d = {Demangle(typeid(e)), std::string(e.code().category().name()) + " " + std::to_string(e.code().value()),
             e.what()};
    } catch (const std::exception& e) {
        d = {Demangle(typeid(e)), "-", e.what()};
    } catch (const char* text) {
        d = {"const char*", "-", text != nullptr ? text : "-"};
    } catch (const std::string& text) {
        d = {"std::string", "-", text};
    } catch (...) {
        const std::type_info* t = abi::__cxa_current_exception_type();
        d = {t != nullptr ? Demangle(*t) : std::string("unknown exception"), "-", "-"};
    }
    // Done before Report builds its key, so texts that differ only in control characters share one
    // entry.
    d.type = OneLine(d.type);
    d.code = OneLine(d.code);
    d.text = OneLine(d.text);
    return d;
}

void FailureReport::Report(const char* where, const std::exception_ptr& failure, Clock::time_point now) noexcept {
    if (!failure) return;
    try {
        Description d = Describe(failure);
        Key key{d.type, d.code, d.text};
        auto it = m_seen.find(key);
        if (it == m_seen.end()) {
            std::fprintf(m_out, "pelmora: %s [%s: %s %s]\n", Said(d).c_str(),
                         OneLine(where != nullptr ? where : "").c_str(), d.type.c_str(), d.code.c_str());
            std::fflush(m_out);
            if (m_seen.size() < kMaxTracked) m_seen.emplace(std::move(key), Entry{0, now});
        } else {
            ++it->second.pending;
        }
        // Scans the whole table, so a report of one failure can bring out the overdue count of
        // another. After a first line at 0 s and repeats at 10, 20 and 61 s, the last repeat
        // writes "repeated 3 times".
        for (auto& [k, entry] : m_seen)
            if (entry.pending > 0 && now - entry.lastLine >= kSummaryPeriod) WriteSummary(k, entry, now);
    } catch (...) {
        std::fputs("pelmora: a failure could not be reported (out of memory)\n", m_out);
    }
}

void FailureReport::Flush() noexcept {
    const Clock::time_point now = Clock::now();
    for (auto& [k, entry] : m_seen)
        if (entry.pending > 0) WriteSummary(k, entry, now);
}

void FailureReport::WriteSummary(const Key& key, Entry& entry, Clock::time_point now) {
    // The key does not hold the place, so one count may cover several handlers and the line names
    // none.
    const Description d{std::get<0>(key), std::get<1>(key), std::get<2>(key)};
    const std::string times = entry.pending == 1 ? "once" : std::to_string(entry.pending) + " times";
    std::fprintf(m_out, "pelmora: %s (repeated %s) [%s %s]\n", Said(d).c_str(), times.c_str(), d.type.c_str(),
                 d.code.c_str());
    std::fflush(m_out);
    entry.pending = 0;
    entry.lastLine = now;
}

FailureReport& FailureReport::Global() {
    static FailureReport* const instance = [] {
        static FailureReport report(stderr);
        // Registered after report is constructed, so at exit it runs before report's destructor,
        // while the table still exists.
        std::atexit([] { report.Flush(); });
        return &report;
    }();
    return *instance;
}

void ReportHandlerFailure(const char* where, const std::exception_ptr& failure) noexcept {
    FailureReport::Global().Report(where, failure);
}

// Outside a catch block current_exception gives null, and Report then returns without a line.
void ReportHandlerFailure(const char* where) noexcept { ReportHandlerFailure(where, std::current_exception()); }

void FlushHandlerFailures() noexcept { FailureReport::Global().Flush(); }
