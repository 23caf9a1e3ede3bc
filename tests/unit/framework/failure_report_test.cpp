#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "framework/Exceptions.h"
#include "framework/FailureReport.h"
#include "platform/tell/Tell.h"
#include "tests/unit/support/StderrCapture.h"

namespace {

template <typename E>
std::exception_ptr Failure(E e) {
    return std::make_exception_ptr(std::move(e));
}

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

TEST(FailureReport, DescribesEveryKindOfException) {
    struct Case {
        const char* what;
        std::exception_ptr failure;
        std::string type, code, text;
    };
    const Case cases[] = {
        {"file", Failure(CFileException(CFileException::badPath, ENOENT, "/no/dir/f.bmp")), "CFileException",
         "badPath (errno 2)", "path not found: '/no/dir/f.bmp' (No such file or directory)"},
        {"dispatch wCode only", Failure(COleDispatchException(0, "Port already open", 8005)), "COleDispatchException",
         "wCode 8005", "Port already open"},
        {"memory", Failure(CMemoryException()), "CMemoryException", "0", "out of memory"},
        {"not supported", Failure(CNotSupportedException()), "CNotSupportedException", "0", "operation not supported"},
        {"std", Failure(std::logic_error("bad state")), "std::logic_error", "-", "bad state"},
        {"system error", Failure(std::system_error(EBUSY, std::generic_category(), "open")), "std::system_error",
         "generic 16", std::system_error(EBUSY, std::generic_category(), "open").what()},
        {"int", Failure(42), "int", "-", "-"},
        {"text", Failure("raw text"), "const char*", "-", "raw text"},
        // As it came: the message service escapes what it tells.
        {"multi-line text", Failure(std::runtime_error("one\ntwo\r\tthree")), "std::runtime_error", "-",
         "one\ntwo\r\tthree"},
        {"no memory", Failure(std::bad_alloc()), "std::bad_alloc", "-",
         "out of memory: " + plat::ShortageOf(ENOMEM).words + " — " + plat::ShortageOf(ENOMEM).cure},
        {"no descriptors", Failure(std::system_error(EMFILE, std::generic_category(), "eventfd")), "std::system_error",
         "generic 24",
         std::string(std::system_error(EMFILE, std::generic_category(), "eventfd").what()) + ": " +
             plat::ShortageOf(EMFILE).words + " — " + plat::ShortageOf(EMFILE).cure},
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
    testsupport::CaptureStderr();
    ReportHandlerFailure("WM_PAINT", Failure(42));
    ReportHandlerFailure("OnPaint", std::exception_ptr());  // nothing to report
    EXPECT_EQ(testsupport::CapturedStderr(),
              "pelmora: an unexpected failure, of a kind that tells no more [WM_PAINT: int -]\n");
    FailureReport::Global().Forget();
}

// A control's refusal names the part of the program it is about: the
// line's last message is the refusal, and the line's next news ends its
// repeats' episode.
TEST(FailureReport, ARefusalIsAboutThePartItsControlNames) {
    testsupport::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        ReportHandlerFailure("key relay",
                             Failure(COleDispatchException(static_cast<SCODE>(0x800A1F42u),
                                                           "serial port 7 (/dev/x): cannot open", 0, "line 7")));
    plat::Tell(plat::Part::line(7), plat::Severity::Good, "serial port 7 (/dev/x): open again");
    const auto lines = Lines(testsupport::CapturedStderr());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "pelmora: serial port 7 (/dev/x): cannot open [key relay: COleDispatchException 0x800A1F42]");
    EXPECT_EQ(lines[1].rfind("pelmora: serial port 7 (/dev/x): cannot open (repeated 2 times ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "pelmora: serial port 7 (/dev/x): open again");
    const auto last = plat::LastMessageOf(plat::Part::line(7));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, "serial port 7 (/dev/x): open again");
    FailureReport::Global().Forget();
}

TEST(FailureReport, GlobalReportFromACatchBlock) {
    FailureReport::Global().Forget();
    testsupport::CaptureStderr();
    try {
        throw CFileException(CFileException::accessDenied, EACCES, "/unique/global-report-test");
    } catch (...) {
        ReportHandlerFailure("PreTranslateMessage");
    }
    try {
        throw CFileException(CFileException::accessDenied, EACCES, "/unique/global-report-test");
    } catch (...) {
        ReportHandlerFailure("PreTranslateMessage");
    }
    FlushHandlerFailures();
    const auto lines = Lines(testsupport::CapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("pelmora: access denied: '/unique/global-report-test'", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" [PreTranslateMessage: CFileException accessDenied (errno 13)]"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("'/unique/global-report-test' (Permission denied) (repeated once at "), std::string::npos)
        << lines[1];
    FailureReport::Global().Forget();
}
