// The report of a failure (an exception) that leaves a message handler or the
// pre-filter. The loop goes on; the operator's terminal gets one line, in
// the failure's own words first, what only a developer needs last:
//
//   pelmora: <text> [<where>: <type> <code>]
//
// the first time a given (type, code, text) occurs. Later occurrences are
// counted, not printed; their count comes as
//
//   pelmora: <text> (repeated N times) [<type> <code>]
//
// where N is the number of occurrences since the previous line about that
// failure. Such a summary is written when a report finds that at least
// kSummaryPeriod has passed since that line, and by Flush (which the global
// report runs at exit). No timer or thread is involved.
//
// Texts are put on one line (control characters become spaces) and cut at
// kMaxText bytes. UI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <tuple>

class FailureReport {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSummaryPeriod{60};
    // Failures tracked for counting; beyond that a new failure is printed
    // every time rather than growing the table without bound.
    static constexpr std::size_t kMaxTracked = 256;
    static constexpr std::size_t kMaxText = 1000;

    struct Description {
        std::string type;  // the exception's class, e.g. "CFileException", "std::runtime_error"
        std::string code;  // the framework's code, a system error's value, or "-"
        std::string text;  // what()
    };

    explicit FailureReport(std::FILE* out);
    FailureReport(const FailureReport&) = delete;
    FailureReport& operator=(const FailureReport&) = delete;

    // A null failure reports nothing. Never throws: it runs inside catch blocks.
    void Report(const char* where, const std::exception_ptr& failure, Clock::time_point now = Clock::now()) noexcept;
    // Writes the summaries of all counted, not yet summarised repeats.
    void Flush() noexcept;
    // Forgets every failure seen, without a summary: the next of each is
    // printed again. For tests that run the application more than once in
    // one process.
    void Forget() noexcept { m_seen.clear(); }

    static Description Describe(const std::exception_ptr& failure);

    // The process's report on standard error, flushed at exit.
    static FailureReport& Global();

private:
    using Key = std::tuple<std::string, std::string, std::string>;
    struct Entry {
        std::size_t pending = 0;
        Clock::time_point lastLine;
    };

    void WriteSummary(const Key& key, Entry& entry, Clock::time_point now);

    std::FILE* m_out;
    std::map<Key, Entry> m_seen;
};

// Reports on FailureReport::Global(). The second form reports the exception
// being handled; call it inside a catch block.
void ReportHandlerFailure(const char* where, const std::exception_ptr& failure) noexcept;
void ReportHandlerFailure(const char* where) noexcept;
void FlushHandlerFailures() noexcept;
