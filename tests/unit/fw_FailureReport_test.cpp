/*
 * Checks how FailureReport turns exceptions into lines on stderr and keeps repeats from flooding
 * it. A test captures stderr, reports failures held as exception_ptr, and splits the captured text
 * with Lines. The first report of a failure prints at once; later equal ones are only counted, and
 * the count comes out as a summary on Flush or once a minute has passed. Times are passed in where
 * the period matters, so no test waits. Each capture must be ended before the next begins.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "framework/Exceptions.h"
#include "framework/FailureReport.h"

namespace {

using namespace std::chrono_literals;

// Keeps a thrown value without throwing it in the test. The stored type is the argument's own type
// after decay, so a string literal is kept as const char*.
template <typename E>
std::exception_ptr Failure(E e) {
    return std::make_exception_ptr(std::move(e));
}

std::exception_ptr PortRefused() {
    return Failure(COleDispatchException(static_cast<SCODE>(0x800A1F48u), "Permission denied: /dev/ttyS0 (dialout)"));
}

// A newline ends a line and does not start another, so "a\nb\n" gives two entries and not three.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

TEST(FailureReport, RepeatsAreCountedNotReprinted) {
    testing::internal::CaptureStderr();
    {
        FailureReport report(stderr);
        const auto t0 = FailureReport::Clock::now();
        // Three equal failures at 0, 10 and 20 ms: the first prints and the other two are counted,
        // which gives "repeated 2 times". The summary names no handler, since repeats may come
        // from several.
        for (int i = 0; i < 3; ++i) report.Report("OnMouseMove", PortRefused(), t0 + i * 10ms);
        report.Flush();
        report.Flush();  // nothing new: no second summary
    }
    const auto lines = Lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "pelmora: Permission denied: /dev/ttyS0 (dialout) [OnMouseMove: COleDispatchException 0x800A1F48]");
    EXPECT_EQ(lines[1],
              "pelmora: Permission denied: /dev/ttyS0 (dialout) (repeated 2 times) [COleDispatchException 0x800A1F48]");
}

TEST(FailureReport, DifferentFailuresPrintOneLineEach) {
    testing::internal::CaptureStderr();
    {
        FailureReport report(stderr);
        report.Report("OnMouseMove", PortRefused());
        report.Report("OnKeyDown", Failure(CFileException(CFileException::diskFull, ENOSPC, "/tmp/s.bmp")));
        report.Report("OnKeyDown", PortRefused());  // same failure from elsewhere: counted
        // The type and code match the first failure but the text differs, so this is a new failure
        // with its own line. The handler does not take part in the comparison, as the report
        // before this one shows.
        report.Report("OnPaint",
                      Failure(COleDispatchException(static_cast<SCODE>(0x800A1F48u), "another description")));
        report.Flush();
    }
    const auto lines = Lines(testing::internal::GetCapturedStderr());
    // Three first reports and one summary, for the single repeat.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("pelmora: Permission denied: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "pelmora: disk full: '/tmp/s.bmp' (No space left on device) [OnKeyDown: CFileException "
                        "diskFull (errno 28)]");
    EXPECT_EQ(lines[2], "pelmora: another description [OnPaint: COleDispatchException 0x800A1F48]");
    EXPECT_NE(lines[3].find("(repeated once)"), std::string::npos) << lines[3];
}

TEST(FailureReport, SummaryComesEveryPeriodWhileRepeatsGoOn) {
    testing::internal::CaptureStderr();
    {
        FailureReport report(stderr);
        const auto t0 = FailureReport::Clock::now();
        report.Report("OnTimer", PortRefused(), t0);
        // Repeats at 1 to 59 seconds stay silent, so only the line from t0 has been printed.
        for (int s = 1; s <= 59; ++s) report.Report("OnTimer", PortRefused(), t0 + s * 1s);
        EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()).size(), 1u);  // not yet a minute

        // Reading the captured text also ended the capture, so a new one is needed before the next
        // report.
        testing::internal::CaptureStderr();
        // The 59 silent repeats and this one make 60, and a full minute has passed, so the summary
        // is printed here. The next two start a new count of 2.
        report.Report("OnTimer", PortRefused(), t0 + 60s);  // 60th repeat, a minute after the line
        report.Report("OnTimer", PortRefused(), t0 + 61s);
        report.Report("OnTimer", PortRefused(), t0 + 62s);
        const auto lines = Lines(testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("(repeated 60 times)"), std::string::npos) << lines[0];

        // Another failure's report also lets a due summary out.
        testing::internal::CaptureStderr();
        report.Report("OnPaint", Failure(std::runtime_error("other")), t0 + 200s);
        const auto later = Lines(testing::internal::GetCapturedStderr());
        // The new failure's own line comes first, then the overdue summary of the two repeats left
        // from 61 and 62 seconds.
        ASSERT_EQ(later.size(), 2u);
        EXPECT_EQ(later[0], "pelmora: other [OnPaint: std::runtime_error -]");
        EXPECT_NE(later[1].find("(repeated 2 times)"), std::string::npos) << later[1];
        // Stays open while the report is destroyed, so the check after the block shows that
        // nothing is printed again once the counts are out.
        testing::internal::CaptureStderr();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FailureReport, DescribesEveryKindOfException) {
    // A stored exception and the three parts Describe must give for it; what only labels the row
    // in a failed test.
    struct Case {
        const char* what;
        std::exception_ptr failure;
        std::string type, code, text;
    };
    // A dash stands for a part the exception cannot supply: a standard exception has no code, and
    // an int has neither code nor text. A dispatch failure with a zero SCODE shows its wCode
    // instead. Each control character becomes one space, so the carriage return and tab in the
    // last row leave two.
    const Case cases[] = {
        {"file", Failure(CFileException(CFileException::badPath, ENOENT, "/no/dir/f.bmp")), "CFileException",
         "badPath (errno 2)", "path not found: '/no/dir/f.bmp' (No such file or directory)"},
        {"dispatch wCode only", Failure(COleDispatchException(0, "Port already open", 8005)),
         "COleDispatchException", "wCode 8005", "Port already open"},
        {"memory", Failure(CMemoryException()), "CMemoryException", "0", "out of memory"},
        {"not supported", Failure(CNotSupportedException()), "CNotSupportedException", "0",
         "operation not supported"},
        {"std", Failure(std::logic_error("bad state")), "std::logic_error", "-", "bad state"},
        {"system error", Failure(std::system_error(EBUSY, std::generic_category(), "open")), "std::system_error",
         "generic 16", std::system_error(EBUSY, std::generic_category(), "open").what()},
        {"int", Failure(42), "int", "-", "-"},
        {"text", Failure("raw text"), "const char*", "-", "raw text"},
        {"multi-line text", Failure(std::runtime_error("one\ntwo\r\tthree")), "std::runtime_error", "-",
         "one two  three"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = FailureReport::Describe(c.failure);
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.code, c.code);
        EXPECT_EQ(d.text, c.text);
    }
}

// The operator reads what happened first; a failure with no words of its
// own still says that something failed, and the developer's part comes last.
TEST(FailureReport, AFailureWithoutWordsStillSaysWhatHappened) {
    testing::internal::CaptureStderr();
    {
        FailureReport report(stderr);
        // Describe gives only a dash as the text of an int; the printed line puts a full sentence
        // in its place.
        report.Report("WM_PAINT", Failure(42));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pelmora: an unexpected failure, of a kind that tells no more [WM_PAINT: int -]\n");
}

TEST(FailureReport, LongTextIsCutToOneBoundedLine) {
    const std::string huge(5000, 'x');
    // The input is 10001 bytes with a newline in the middle, so both the cut and the joining into
    // one line are tested.
    const auto d = FailureReport::Describe(Failure(std::runtime_error(huge + "\n" + huge)));
    EXPECT_LE(d.text.size(), FailureReport::kMaxText + 3);
    EXPECT_EQ(d.text.find('\n'), std::string::npos);
}

TEST(FailureReport, NullFailureReportsNothing) {
    testing::internal::CaptureStderr();
    {
        FailureReport report(stderr);
        // An empty exception_ptr holds no exception. It is neither printed nor counted, so Flush
        // has nothing to add.
        report.Report("OnPaint", std::exception_ptr());
        report.Flush();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FailureReport, GlobalReportFromACatchBlock) {
    testing::internal::CaptureStderr();
    try {
        throw CFileException(CFileException::accessDenied, EACCES, "/unique/global-report-test");
    } catch (...) {
        // Only the handler's name is passed; the exception is the one being handled, so the call
        // has to be made inside the catch block.
        ReportHandlerFailure("PreTranslateMessage");
    }
    try {
        // The global report outlives a single test, so the path is one no other test uses;
        // otherwise this count could mix with theirs.
        throw CFileException(CFileException::accessDenied, EACCES, "/unique/global-report-test");
    } catch (...) {
        ReportHandlerFailure("PreTranslateMessage");
    }
    FlushHandlerFailures();
    const auto lines = Lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("pelmora: access denied: '/unique/global-report-test'", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" [PreTranslateMessage: CFileException accessDenied (errno 13)]"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("'/unique/global-report-test' (Permission denied) (repeated once)"),
              std::string::npos)
        << lines[1];
}
