// The message service: outside bytes escaped, long lines shortened in their
// paths and never in their reasons, repeats counted into summaries that say
// which episode they count, the notice and the last message of each part,
// the word table, what ran out, and the writer that never waits for a full
// standard error.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/tell/StderrWriter.h"
#include "platform/tell/Teller.h"
#include "platform/tell/Tell.h"
#include "platform/text/Escape.h"
#include "tests/unit/support/DescriptorShortage.h"

namespace {

using namespace std::chrono_literals;
using plat::Part;
using plat::Severity;
using plat::Teller;

// Each offending byte becomes \x and two upper-case hex digits, so a three-byte surrogate gives
// three escapes, while well-formed UTF-8 passes through. A backslash is left alone: that is what
// lets already escaped text go through again unchanged, at the price that a literal \x0A in the
// input looks like an escaped line break.
TEST(Escaped, ControlsEscapesAndInvalidUtf8BecomeVisibleBytes) {
    const struct {
        const char* what;
        // Strings rather than char pointers, because the NUL case needs its length of 4 given; a
        // pointer would end at the "a".
        std::string in, out;
    } kCases[] = {
        {"plain path", "/dev/serial/by-id/usb-FTDI_A1-if00", "/dev/serial/by-id/usb-FTDI_A1-if00"},
        {"line break", "/tmp/a\nb", "/tmp/a\\x0Ab"},
        {"carriage return, tab", "a\rb\tc", "a\\x0Db\\x09c"},
        {"window title sequence", "x\033]0;owned\007y", "x\\x1B]0;owned\\x07y"},
        {"clear screen", "\033[2J\033[H", "\\x1B[2J\\x1B[H"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
        {"C1 control (CSI) as UTF-8",
         "a\xC2\x9B"
         "2Jb",
         "a\\xC2\\x9B2Jb"},
        {"lone continuation byte", "a\x80z", "a\\x80z"},
        {"truncated sequence", "\xE6\x91", "\\xE6\\x91"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"Latin-1 byte", "caf\xE9", "caf\\xE9"},
        {"well-formed Chinese", "摄像头 — 云台", "摄像头 — 云台"},
        {"backslash stays", "C:\\x", "C:\\x"},
        {"empty", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string once = plat::Escaped(c.in);
        EXPECT_EQ(once, c.out);
        // The Shortened test below leans on this property when it uses Escaped() to look for
        // broken characters.
        EXPECT_EQ(plat::Escaped(once), once) << "escaping twice changes nothing more";
    }
}

// Builds lines in the shape the service writes, prefix, subject with a path, reason and cure, and
// checks that only the path pays for the limit. The last two cases place something that must not
// be split in the middle of the path, where a cut that keeps both ends is likely to fall.
TEST(Shortened, ALongLineLosesItsPathsNeverItsReasonOrCure) {
    const std::string reason = "cannot create a file in it: Permission denied";
    const std::string cure = "choose a folder the user may write, or mend its permissions";
    const std::string longPath = "/home/op/" + std::string(5000, 'p') + "/Pelmora";
    // 600 bytes on either side put the two four-byte escapes at offset 605 of a path of 1213
    // bytes.
    const std::string escapes = "/tmp/" + std::string(600, 'q') + "\\x1B\\x0A" + std::string(600, 'r');
    std::string cjk = "/tmp/";
    // Three bytes a character, 1205 in all, so a cut at an arbitrary byte would land inside a
    // character two times out of three.
    for (int i = 0; i < 400; ++i) cjk += "图";
    const struct {
        const char* what;
        std::string line;
    } kCases[] = {
        {"a 5 KB path", "pelmora: picture not saved: " + longPath + ": " + reason + " — " + cure},
        {"two long paths",
         "pelmora: camera 0 (" + longPath + "): it leads to " + longPath + ": " + reason + " — " + cure},
        {"escapes at the cut", "pelmora: serial port 1 (" + escapes + "): " + reason + " — " + cure},
        {"multi-byte characters at the cut", "pelmora: serial port 1 (" + cjk + "): " + reason + " — " + cure},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string s = Teller::Shortened(c.line, Teller::kMaxLine);
        EXPECT_LE(s.size(), Teller::kMaxLine);
        EXPECT_NE(s.find(reason + " — " + cure), std::string::npos) << s;
        // rfind with position 0 can only match at the start, so this asks whether the line still
        // begins with the prefix.
        EXPECT_EQ(s.rfind("pelmora: ", 0), 0u) << s;
        EXPECT_NE(s.find("..."), std::string::npos) << s;
        // Escaped() would turn the bytes of a split character into \x escapes, so an unchanged
        // result shows that the cut fell between characters.
        EXPECT_EQ(plat::Escaped(s), s) << "no UTF-8 sequence cut: " << s;
        // The input's only backslashes begin escapes, so each one left must be followed by x and
        // two digits. A piece such as \x1 before the dots fails the match.
        for (std::size_t at = s.find('\\'); at != std::string::npos; at = s.find('\\', at + 1))
            EXPECT_TRUE(std::regex_match(s.substr(at, 4), std::regex(R"(\\x[0-9A-F]{2})")))
                << "an escape cut at " << at << ": " << s;
    }
    // The path keeps its beginning and its end.
    const std::string s = Teller::Shortened(kCases[0].line, Teller::kMaxLine);
    EXPECT_NE(s.find("picture not saved: /home/op/ppp"), std::string::npos) << s;
    EXPECT_NE(s.find("ppp/Pelmora: " + reason), std::string::npos) << s;
    // A line that fits, and one made of words only, stay as they are.
    EXPECT_EQ(Teller::Shortened("pelmora: " + reason, Teller::kMaxLine), "pelmora: " + reason);
    std::string words;
    // 1500 bytes, longer than the last two cases above, which had to be shortened. With no path to
    // take from, the words win over the limit.
    for (int i = 0; i < 300; ++i) words += "word ";
    EXPECT_EQ(Teller::Shortened(words, Teller::kMaxLine), words);
}

// A teller on an injected clock, writing into a vector.
struct Fixture {
    std::vector<std::string> lines;
    // The teller gets both clocks from the test: nothing here sleeps, and a minute passes in one
    // call to advance(). The wall clock is the one whose hours appear in the expected summaries.
    std::chrono::steady_clock::time_point steady{};
    std::chrono::system_clock::time_point wall{};
    // Declared after the lines and the clocks because its two callbacks use them: members are made
    // in order and destroyed in reverse, so the teller never outlives what it reaches through
    // this.
    Teller teller{[this](std::string l) { lines.push_back(std::move(l)); },
                  [this] {
                      return Teller::Now{steady, wall};
                  }};

    Fixture() {
        // 12:00:00 UTC.
        wall = std::chrono::system_clock::from_time_t(43200);
    }
    // Both clocks move together, so the time that has passed and the hours printed cannot
    // disagree.
    void advance(std::chrono::milliseconds d) {
        steady += d;
        wall += d;
    }
    void tell(const Part& part, Severity severity, const std::string& text, const std::string& where = {},
              const std::string& code = {}) {
        plat::Message m;
        m.part = part;
        m.severity = severity;
        m.text = text;
        m.where = where;
        m.code = code;
        // Turned off for messages told through here; the notice tests below fill in a Message
        // themselves and leave this at its default.
        m.onStrip = false;
        teller.tell(m);
    }
};

// Summaries print hours in local time. With TZ at UTC the fixture's start of 43200 seconds, 12 ×
// 3600, reads 12:00:00 on any machine, and the expected lines can be written out in full.
class Episodes : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_tz = tz ? tz : "";
        m_hadTz = tz != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            ::setenv("TZ", m_tz.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_tz;
    // Tells a TZ that was unset from one that was empty, so that TearDown can put back exactly
    // what it found.
    bool m_hadTz = false;
};

// One step of a case: a message about a part, then time passing.
struct Step {
    int part;  // serial port n; 0: the camera
    const char* text;
    // The wait follows the message, so a step is told at the sum of the waits before it: with 1s
    // each, the tenth comes at 12:00:09.
    std::chrono::milliseconds after;
};

// The first telling of a failure is written in full; the same text about the same part is then
// only counted. The count is written out by different news of that part, by a repeat a minute on,
// or at exit. In the first case refusals at 12:00:00 to 12:00:09 make one line and nine repeats,
// and the summary goes out at 12:00:10, ahead of the news. Summaries keep the code but drop the
// place, "key relay".
TEST_F(Episodes, RepeatsAreCountedAndTheirSummaryComesBeforeTheNewsThatEndedThem) {
    const std::string refusal = "serial port 1 (/dev/ttyUSB0): cannot open: No such file or directory";
    const std::string again = "serial port 1 (/dev/ttyUSB0): open again";
    const std::string camera = "camera 0 (/dev/video0): stalled: no picture for 5 s; the last one stays";
    const struct {
        const char* what;
        std::vector<Step> steps;
        // False where the count must come out by itself. In the minute case the refusals fall at
        // 0, 30, 60 and 61 seconds: the one at 60 brings out the repeat of 12:00:30 and starts the
        // next count, which the news at 62 ends with "2 more times".
        bool atExit;
        std::vector<std::string> lines;
    } kCases[] = {
        {"ten refusals, then open again: the count comes first and names its span",
         {{1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, again.c_str(), 1s}},
         true,
         {"pelmora: " + refusal + " [key relay: COleDispatchException 0x800A1F42]",
          "pelmora: " + refusal + " (repeated 9 times from 12:00:00 to 12:00:09) [COleDispatchException 0x800A1F42]",
          "pelmora: " + again}},
        {"a new episode after the news is told in full again",
         {{1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, again.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s}},
         true,
         {"pelmora: " + refusal + " [key relay: COleDispatchException 0x800A1F42]",
          "pelmora: " + refusal + " (repeated once at 12:00:01) [COleDispatchException 0x800A1F42]",
          "pelmora: " + again, "pelmora: " + refusal + " [key relay: COleDispatchException 0x800A1F42]",
          "pelmora: " + refusal + " (repeated once at 12:00:04) [COleDispatchException 0x800A1F42]"}},
        {"another part's news leaves the episode going",
         {{1, refusal.c_str(), 1s}, {0, camera.c_str(), 1s}, {1, refusal.c_str(), 1s}, {1, refusal.c_str(), 1s}},
         true,
         {"pelmora: " + refusal + " [key relay: COleDispatchException 0x800A1F42]", "pelmora: " + camera,
          "pelmora: " + refusal + " (repeated 2 times from 12:00:00 to 12:00:03) [COleDispatchException 0x800A1F42]"}},
        {"a minute on, a summary; the next counts more, from that summary",
         {{1, refusal.c_str(), 30s},
          {1, refusal.c_str(), 30s},
          {1, refusal.c_str(), 1s},
          {1, refusal.c_str(), 1s},
          {1, again.c_str(), 1s}},
         false,
         {"pelmora: " + refusal + " [key relay: COleDispatchException 0x800A1F42]",
          "pelmora: " + refusal + " (repeated once at 12:00:30) [COleDispatchException 0x800A1F42]",
          "pelmora: " + refusal +
              " (repeated 2 more times from 12:01:00 to 12:01:01) [COleDispatchException 0x800A1F42]",
          "pelmora: " + again}},
        {"nothing repeated: no summary, not even at exit",
         {{1, refusal.c_str(), 1s}, {1, again.c_str(), 1s}},
         true,
         {"pelmora: " + refusal + " [key relay: COleDispatchException 0x800A1F42]", "pelmora: " + again}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        for (const Step& s : c.steps) {
            // The text decides the rest: a refusal is an Error with a place and a code, anything
            // else is Good news with neither, which is why the expected news lines carry no
            // brackets.
            const bool failure = std::string(s.text) == refusal;
            f.tell(s.part == 0 ? Part::camera(0) : Part::line(s.part), failure ? Severity::Error : Severity::Good,
                   s.text, failure ? "key relay" : "", failure ? "COleDispatchException 0x800A1F42" : "");
            f.advance(s.after);
        }
        if (c.atExit) {
            f.teller.summariseAll();
            f.teller.summariseAll();  // nothing new: no second summary
        }
        // Compares the whole list, so a line too many, one missing or two in the wrong order all
        // fail.
        EXPECT_EQ(f.lines, c.lines);
    }
}

// Sets the two forms of a message side by side: the line written out is shortened, while last()
// keeps the text at full length with only the escaping done.
TEST_F(Episodes, TheLastMessageOfEachPartKeepsTheWholeEscapedTextAndItsRepeats) {
    Fixture f;
    // The line break at the end tests both at once: it must appear as \x0A in the kept text, and
    // it sits at the path's end, which shortening has to spare.
    const std::string path = "/tmp/" + std::string(3000, 'x') + "\n";
    plat::Message m;
    m.part = Part::line(1);
    m.severity = Severity::Error;
    m.text = "serial port 1 (" + path + "): cannot open: Permission denied";
    m.cure = "join the dialout group";
    m.onStrip = false;
    f.teller.tell(m);
    f.advance(2s);
    f.teller.tell(m);
    const auto last = f.teller.last(Part::line(1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->severity, Severity::Error);
    EXPECT_EQ(last->text, plat::Escaped(m.text)) << "kept whole";
    EXPECT_EQ(last->cure, "join the dialout group");
    // Told twice, so one repeat, and the time is that of the second telling, 12:00:02, not of the
    // first.
    EXPECT_EQ(last->repeats, 1u);
    EXPECT_EQ(last->at, f.wall);
    EXPECT_FALSE(f.teller.last(Part::camera(0)));
    // The second telling was only counted, and no summary has been asked for.
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_LE(f.lines[0].size(), Teller::kMaxLine);
    EXPECT_NE(f.lines[0].find("\\x0A): cannot open: Permission denied — join the dialout group"), std::string::npos)
        << f.lines[0];
}

// A flood of the same refusal keeps its notice up, renewed once a second,
// not once a refusal.
TEST(Tell, RepeatsRenewTheNoticeOnceASecond) {
    // The board is shared by the whole process, so it is reset before the first message and again
    // at the end, leaving no notice to other tests.
    auto& board = plat::DeviceStatus::instance();
    board.reset();
    Fixture f;
    plat::Message m;
    m.part = Part::line(1);
    m.text = "serial port 1 (/dev/ttyUSB0): the transmit buffer of 512 bytes is full";
    f.teller.tell(m);
    const std::uint64_t first = board.snapshot().generation;
    // 99 steps of 10 ms reach 990 ms, just inside the second. The one after the loop arrives at
    // exactly 1000 ms and must renew the notice, so the boundary itself counts as a second on.
    for (int i = 0; i < 99; ++i) {
        f.advance(10ms);
        f.teller.tell(m);
    }
    EXPECT_EQ(board.snapshot().generation, first) << "within the second: the notice as it was";
    f.advance(10ms);
    f.teller.tell(m);
    EXPECT_EQ(board.snapshot().generation, first + 1) << "a second on: renewed once";
    // The message never sets a severity, so this also pins Error as the default.
    EXPECT_EQ(board.snapshot().notice.severity, Severity::Error);
    EXPECT_EQ(f.lines.size(), 1u);
    board.reset();
}

// A key has to lead back to the part it came from, number included. The set then shows that no two
// parts share a key: a duplicate would leave it smaller than the array.
TEST(Tell, PartsTravelAsKeys) {
    const Part parts[] = {Part::program(),  Part::line(1),    Part::line(12),   Part::camera(0),
                          Part::recorder(), Part::pictures(), Part::display(),  Part::codec(),
                          Part::fonts(),    Part::dialogs(),  Part::resources()};
    std::set<std::string> keys;
    for (const Part& p : parts) {
        EXPECT_EQ(Part::fromKey(p.key()), p) << p.key();
        keys.insert(p.key());
    }
    EXPECT_EQ(keys.size(), sizeof parts / sizeof parts[0]);
    // Anything but an exact key falls back to the program: a missing number, one that is not a
    // number, a negative one, or words left over at the end.
    for (const char* unknown : {"", "line", "line x", "line 1 2", "camera -1", "nothing"})
        EXPECT_EQ(Part::fromKey(unknown), Part::program()) << unknown;
}

// The notice is in the window's language where the message brings words of
// the table, and the outside part escaped; its severity travels with it.
TEST(Tell, TheNoticeSpeaksTheWindowsLanguage) {
    // The message carries its text twice: as an English line for standard error, and as a table
    // word plus detail for the notice. Only the second follows the language, so the expected line
    // is the same in both rounds.
    auto& board = plat::DeviceStatus::instance();
    for (WORD language : {LANG_ENGLISH_US, LANG_CHINESE_PRC}) {
        plat::SetUiLanguage(language);
        board.reset();
        Fixture f;
        plat::Message m;
        m.part = Part::pictures();
        m.severity = Severity::Error;
        m.text = "picture not saved: cannot create a file in /tmp/\x1B[2J: Permission denied";
        m.notice = plat::Word::PictureNotSaved;
        m.detail = "cannot create a file in /tmp/\x1B[2J: Permission denied";
        f.teller.tell(m);
        const plat::StatusNotice n = board.snapshot().notice;
        EXPECT_EQ(n.text, std::string(plat::Say(plat::Word::PictureNotSaved, language)) +
                              "cannot create a file in /tmp/\\x1B[2J: Permission denied");
        EXPECT_EQ(n.severity, Severity::Error);
        ASSERT_EQ(f.lines.size(), 1u);
        EXPECT_EQ(f.lines[0], "pelmora: picture not saved: cannot create a file in /tmp/\\x1B[2J: Permission denied");
    }
    // The unit suite runs in Chinese, set once before the tests start, so the language must be put
    // back for those that come after.
    plat::SetUiLanguage(LANG_CHINESE_PRC);
    board.reset();
}

// Every word in both languages: the Chinese is not the English copied
// (but where it is alike on purpose), printf conversions agree, access keys
// are marked in both.
TEST(Words, EveryWordIsInBothLanguages) {
    std::size_t n = 0;
    const plat::WordRow* rows = plat::WordTable(&n);
    // The loop below reads n rows and compares each row's word with its index, so a wrong size has
    // to end the test here.
    ASSERT_EQ(n, static_cast<std::size_t>(plat::Word::Count));
    const std::regex conversion("%[0-9]*(ll|l)?[a-z]");
    auto conversions = [&](const std::string& s) {
        std::vector<std::string> out;
        // Collects the conversions in order, "%d of %lld" giving %d and %lld. Order matters as
        // much as number: printf takes its arguments by position, so a translation that swaps two
        // conversions would read the wrong types.
        for (std::sregex_iterator it(s.begin(), s.end(), conversion), end; it != end; ++it) out.push_back(it->str());
        return out;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const plat::WordRow& r = rows[i];
        SCOPED_TRACE(r.english);
        EXPECT_EQ(static_cast<std::size_t>(r.word), i) << "rows in the order of Word";
        ASSERT_NE(r.english, nullptr);
        ASSERT_NE(r.chinese, nullptr);
        EXPECT_STRNE(r.english, "");
        EXPECT_STRNE(r.chinese, "");
        const std::string en = r.english, zh = r.chinese;
        // The flag has to be right both ways: equal texts must be marked as the same, and a row so
        // marked must not differ.
        EXPECT_EQ(en == zh, r.same) << "Chinese: " << zh;
        if (!r.same) {
            // Looks for a byte with the high bit set, which in UTF-8 means something outside
            // ASCII. That catches a row left in English, though not one in another script.
            const bool anyChinese = std::any_of(zh.begin(), zh.end(), [](char c) { return (c & 0x80) != 0; });
            EXPECT_TRUE(anyChinese) << "no Chinese in " << zh;
        }
        EXPECT_EQ(conversions(en), conversions(zh));
        EXPECT_EQ(en.find('&') != std::string::npos, zh.find('&') != std::string::npos);
        EXPECT_EQ(plat::Say(r.word, LANG_ENGLISH_US), en);
        EXPECT_EQ(plat::Say(r.word, LANG_CHINESE_PRC), zh);
    }
    EXPECT_STREQ(plat::Say(plat::Word::AboutDescription, LANG_CHINESE_PRC), "摄像机云台控制台");
}

// Running out of descriptors is told as that, with a cure.
TEST(Shortage, RunningOutOfDescriptorsOrMemoryIsToldAsThat) {
    EXPECT_FALSE(plat::ShortageOf(ENOENT));
    EXPECT_FALSE(plat::ShortageIn("libavutil.so.57: cannot open shared object file: No such file or directory"));
    // Needs a process that still has descriptors to spare; the words in the failure message say
    // what was short.
    EXPECT_FALSE(plat::ShortageNow()) << plat::ShortageNow().words;

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Taken under the normal limit, as the words quote the limit in force at the moment of the
    // call. The comparison with ShortageIn() further down holds only while that limit is
    // unchanged.
    const plat::Shortage emfile = plat::ShortageOf(EMFILE);
    EXPECT_NE(emfile.words.find("run out of file descriptors"), std::string::npos) << emfile.words;
    EXPECT_NE(emfile.words.find(std::to_string(saved.rlim_cur)), std::string::npos) << emfile.words;
    EXPECT_NE(emfile.cure.find("ulimit -n"), std::string::npos) << emfile.cure;
    EXPECT_NE(plat::ShortageOf(ENFILE).words.find("system has run out of file descriptors"), std::string::npos);
    EXPECT_NE(plat::ShortageOf(ENOMEM).words.find("run out of"), std::string::npos);
    EXPECT_EQ(plat::ShortageIn("libavutil.so.57: cannot open shared object file: Too many open files").words,
              emfile.words);
    // The dynamic loader reports a failed mapping in words of its own, without an errno text, and
    // it must be recognised as lack of memory all the same.
    EXPECT_EQ(plat::ShortageIn("libxml2.so.2: failed to map segment from shared object").words,
              plat::ShortageOf(ENOMEM).words);

    // With every descriptor taken, the probe finds it.
    testsupport::DescriptorShortage shortage;
    ASSERT_TRUE(shortage.holds());
    // Both results are taken while the shortage lasts: the probe needs it, and the EMFILE words
    // must quote the lowered limit. With a usual limit of 1024 they say 256. The checks wait until
    // the descriptors are back, so that nothing they do runs into the shortage.
    const plat::Shortage now = plat::ShortageNow();
    const plat::Shortage atLow = plat::ShortageOf(EMFILE);
    const rlim_t low = shortage.limit();
    shortage.giveBack();
    EXPECT_EQ(now.words, atLow.words);
    EXPECT_NE(now.words.find("it may hold " + std::to_string(low) + " at once"), std::string::npos) << now.words;

    // EAGAIN is the error std::thread throws with when the system cannot start another thread.
    const plat::Shortage thread = plat::ThreadShortage(std::system_error(EAGAIN, std::generic_category(), "thread"));
    EXPECT_EQ(thread.words.rfind("cannot start a thread: ", 0), 0u) << thread.words;
    EXPECT_FALSE(thread.cure.empty());
}

// A pipe whose reader does not read, filled to the brim.
struct FullPipe {
    // Both stay -1 and filled stays 0 when the pipe cannot be made; the tests assert on these
    // before using it.
    int r = -1, w = -1;
    std::size_t filled = 0;
    FullPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        r = fds[0];
        w = fds[1];
        // Filling needs a write that fails when there is no room, since a blocking one would hang
        // here with nobody reading. The old flags are kept to be put back afterwards.
        const int flags = ::fcntl(w, F_GETFL);
        ::fcntl(w, F_SETFL, flags | O_NONBLOCK);
        char block[4096];
        std::fill(std::begin(block), std::end(block), '#');
        for (;;) {
            // A block of 4096 bytes is within what Linux writes to a pipe whole or not at all, so
            // this loop can stop with a little room left, which the single bytes after it use up.
            const ssize_t n = ::write(w, block, sizeof block);
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
        }
        for (;;) {  // the last bytes of room
            const ssize_t n = ::write(w, block, 1);
            if (n <= 0) break;
            filled += 1;
        }
        ::fcntl(w, F_SETFL, flags);  // the writer sees an ordinary, blocking pipe
    }
    ~FullPipe() {
        if (r >= 0) ::close(r);
        if (w >= 0) ::close(w);
    }
    // Asks the kernel how many bytes lie unread in the pipe. While this equals filled, nothing has
    // been read and nothing added.
    std::size_t waiting() const {
        int n = 0;
        ::ioctl(r, FIONREAD, &n);
        return static_cast<std::size_t>(n);
    }
    // Reads everything until `until` has come (or nothing more does).
    std::string drainUntil(const std::string& until) {
        std::string got;
        char buf[65536];
        for (;;) {
            pollfd p{r, POLLIN, 0};
            // Five seconds without data end the wait, so a text that never comes gives a failed
            // comparison instead of a hang.
            if (::poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = ::read(r, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
            // Searches all that has come so far, because the text may be split between two reads.
            // What arrived behind it in the same read is returned too.
            if (got.find(until) != std::string::npos) break;
        }
        return got;
    }
};

// 10,000 lines for a full pipe nobody reads: every call returns while the
// pipe is still full, and once the pipe drains the lines that fitted come,
// then the count of those that did not, then what came after it.
TEST(StderrWriter, NeverWaitsForAFullPipeAndCountsWhatDidNotFit) {
    FullPipe pipe;
    ASSERT_GE(pipe.w, 0);
    ASSERT_GT(pipe.filled, 0u);
    {
        // The inner scope ends the writer before the pipe, whose destructor closes the descriptor
        // it writes to.
        plat::StderrWriter writer(pipe.w);
        for (int i = 0; i < 10000; ++i) writer.write("pelmora: line " + std::to_string(i));
        EXPECT_EQ(pipe.waiting(), pipe.filled) << "the pipe is still full: no call waited for it to drain";
        const std::uint64_t dropped = writer.dropped();
        EXPECT_GT(dropped, 0u);
        // Both bounds matter: some lines must be dropped because the queue is limited, and some
        // must be kept because it exists.
        EXPECT_LT(dropped, 10000u);
        EXPECT_FALSE(writer.drain(50ms, 50ms)) << "nothing can be written yet";

        const std::string note =
            "pelmora: " + std::to_string(dropped) + " lines could not be written while standard error was full\n";
        std::string got = pipe.drainUntil(note);
        ASSERT_GE(got.size(), pipe.filled);
        // Takes off the filler that was in the pipe before the first line, leaving only what the
        // writer sent.
        got = got.substr(pipe.filled);
        // The lines that fitted, in order, then the count.
        std::string expected;
        const std::uint64_t kept = 10000 - dropped;
        for (std::uint64_t i = 0; i < kept; ++i) expected += "pelmora: line " + std::to_string(i) + "\n";
        EXPECT_EQ(got, expected + note);

        // The stream takes lines again: the next one comes as it is.
        writer.write("pelmora: after");
        EXPECT_TRUE(writer.drain(5s));
        // Exactly this line and no second note: drops are reported once, although dropped() goes
        // on giving the total.
        EXPECT_EQ(pipe.drainUntil("after\n"), "pelmora: after\n");
        EXPECT_EQ(writer.dropped(), dropped);
    }
}

// The count of earlier drops goes out before a line told after room came
// back, so that the lines read in the order things happened.
TEST(StderrWriter, TheDropCountComesBeforeLaterLines) {
    FullPipe pipe;
    ASSERT_GE(pipe.w, 0);
    // Declared after the pipe, so it is destroyed first, while its descriptor is still open.
    plat::StderrWriter writer(pipe.w);
    const std::string line(1000, 'a');
    // About 200 KB against a full pipe, enough to overflow the queue; the assertion below ends the
    // test if nothing was dropped.
    for (int i = 0; i < 200; ++i) writer.write(line);
    const std::uint64_t dropped = writer.dropped();
    ASSERT_GT(dropped, 0u);
    // Room comes back (the reader reads what was there before), but the
    // writer's queue may not have emptied yet when the next line is told.
    std::string got = pipe.drainUntil(std::string(1000, 'a') + "\n");
    // Told when the reader has seen at least the first queued line, with the rest and the drop
    // count possibly still to come: the moment at which a later line could overtake the count.
    writer.write("pelmora: later");
    got += pipe.drainUntil("pelmora: later\n");
    const std::size_t note = got.find(" lines could not be written while standard error was full\n");
    ASSERT_NE(note, std::string::npos) << got.size();
    EXPECT_LT(note, got.find("pelmora: later\n"));
    // 15 is the length of "pelmora: later" with its line break, so nothing may follow it.
    EXPECT_EQ(got.find("pelmora: later\n") + 15, got.size()) << "the later line last";
}

}  // namespace
