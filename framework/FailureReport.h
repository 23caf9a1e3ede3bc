// The report of a failure (an exception) that leaves a message handler or the
// pre-filter. The loop goes on; the failure is told (platform/tell/Tell.h)
// as one line, in the failure's own words first, what only a developer needs
// last:
//
//   pelmora: <text> [<where>: <type> <code>]
//
// about the part of the program a dispatch exception names as its source
// (the serial line whose control refused), else the program. Repeats are
// counted, not printed, and summarised by the message service; Flush writes
// the summaries still due (the service does so at exit too).
#pragma once

#include <exception>
#include <string>

class FailureReport {
public:
    struct Description {
        std::string type;  // the exception's class, e.g. "CFileException", "std::runtime_error"
        std::string code;  // the framework's code, a system error's value, or "-"
        std::string text;  // what() (for running out of memory or descriptors: what ran out)
        std::string part;  // the part of the program it is about (a dispatch exception's source), or empty
    };

    // A null failure reports nothing. Never throws: it runs inside catch blocks.
    void Report(const char* where, const std::exception_ptr& failure) noexcept;
    // Writes the summaries of all counted, not yet summarised repeats.
    void Flush() noexcept;
    // Forgets every failure seen, without a summary: the next of each is
    // printed again. For tests that run the application more than once in
    // one process.
    void Forget() noexcept;

    static Description Describe(const std::exception_ptr& failure);

    // The process's report.
    static FailureReport& Global();
};

// Reports on FailureReport::Global(). The second form reports the exception
// being handled; call it inside a catch block.
void ReportHandlerFailure(const char* where, const std::exception_ptr& failure) noexcept;
void ReportHandlerFailure(const char* where) noexcept;
void FlushHandlerFailures() noexcept;
