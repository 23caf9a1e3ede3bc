// Capture driver 0 failing under the program itself on a 1920 x 1080 X
// screen: sources refused, a source that ends mid-stream, a stream whose
// producer dies mid-picture, the simulated camera's state file removed
// while it streams, sources that stall while opening or streaming, and
// FFmpeg's libraries missing or too old. Each time the program stays up,
// says why in one line on standard error (none for the simulated camera,
// which then looks ahead from pan 0), keeps relaying keys to its serial
// line and ends cleanly on Escape.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ffmpeg/FfmpegFeatures.h"
#include "tests/e2e/X11Fixture.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/Y4mFeed.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

using testsupport::Y4mFeed;

enum class Course {
    Refused,           // the driver refuses to connect: the preview stays black
    EndsOnItsOwn,      // the source's last picture came before the test looks
    ProducerDies,      // the test cuts the stream once its picture shows
    StateFileRemoved,  // the test removes the simulated camera's state file
};

struct Fault {
    std::string name;
    std::string capture;  // PELMORA_CAPTURE0
    Course course;
    std::string shown;   // the setting as the line names it
    std::string reason;  // in the one line; empty: no line at all
    // The picture at client (340, 220) while streaming and after the fault.
    std::uint32_t before = 0, after = 0;
};

class CaptureFaultsE2E : public e2e::ProgramFixture {
protected:
    void start(const std::string& capture) {
        ProgramFixture::start(line.link(), capture, "e2e-capture-faults-stderr.txt");
    }
    RECT screenRect(const RECT& client) const {
        return clientRect(client.left, client.top, client.right, client.bottom);
    }
    // Whether every pixel of the client rectangle is within a few steps of
    // colour in each channel (the pictures pass through YUV).
    bool near(const RECT& client, std::uint32_t colour) {
        const std::vector<std::uint32_t> px = rootPixels(screenRect(client));
        if (px.empty()) return false;
        for (std::uint32_t p : px)
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) > 12)
                    return false;
        return true;
    }
    std::string pixelText(POINT client) {
        const POINT s = screenPoint(client);
        const auto p = rootPixel(s.x, s.y);
        std::ostringstream o;
        if (p)
            o << "0x" << std::hex << *p;
        else
            o << "(unreadable)";
        return o.str();
    }
    // A typed key reaches the serial line as its byte: the relay goes on.
    std::string relayed() {
        e2e::Xdotool("key a");
        return lineUpToMarker();
    }

    testsupport::TempDir dir{"pelmora-e2e-capture"};
    const fs::path folder{dir.path()};
};

TEST_F(CaptureFaultsE2E, AFailingSourceCostsThePreviewAloneWithOneLineSayingWhy) {
    const std::string garbageFile = (folder / "clip.mp4").string();
    const char garbage[] = "\x00\x01\xFFnot a camera\x1B[2J";
    std::ofstream(garbageFile, std::ios::binary) << std::string(garbage, sizeof garbage - 1);
    const std::string oddPath = (folder / "no such\ncam%s\x7F").string();
    const std::string feedPath = (folder / "feed.y4m").string();
    const std::string statePath = (folder / "mount.state").string();
    const std::string endingGraph =
        "lavfi:color=c=0x2040A0:size=640x480:rate=25:duration=2,drawbox=c=0x20C040:t=fill:enable='gte(t,1.5)'";

    constexpr std::uint32_t kRed = 0xFE0000, kFinalGreen = 0x20C040;
    constexpr std::uint32_t kTowerAtPan90 = 0xFAFAFA, kTowerAtPan0 = 0xAA3CC8;
    // What the operator is told to do.
    const std::string kNameOne = " — name a camera in PELMORA_CAPTURE0 (v4l2-ctl --list-devices lists them), or none";
    const std::string kPlugged =
        " — is the camera plugged in, and does PELMORA_CAPTURE0 name it? (v4l2-ctl --list-devices lists the cameras)";
    const Fault faults[] = {
        {"a regular file of garbage", garbageFile, Course::Refused, garbageFile,
         "cannot open: is a regular file, not a video device" + kNameOne},
        {"a path of odd characters that names nothing", oddPath, Course::Refused,
         (folder / "no such\\x0Acam%s\\x7F").string(), "cannot open: No such file or directory" + kPlugged},
        {"a directory", folder.string(), Course::Refused, folder.string(),
         "cannot open: is a directory, not a video device" + kNameOne},
        {"a character device that is no video device", "/dev/null", Course::Refused, "/dev/null",
         "cannot open: is a character device, not a video device" + kNameOne},
        {"an empty filter graph", "lavfi:", Course::Refused, "lavfi:",
         "cannot open: no filter graph named (lavfi:<graph>) — check the graph in PELMORA_CAPTURE0 (ffmpeg -f lavfi -i "
         "'<graph>' -f null - tells more)"},
        {"a source that ends mid-stream", endingGraph, Course::EndsOnItsOwn, endingGraph,
         "end of stream; preview stopped", 0, kFinalGreen},
        {"a stream whose producer dies mid-picture", "lavfi:movie=" + feedPath, Course::ProducerDies,
         "lavfi:movie=" + feedPath, "end of stream; preview stopped", kRed, kRed},
        {"the simulated camera's state file removed", "sim:" + statePath, Course::StateFileRemoved, "sim:" + statePath,
         "", kTowerAtPan90, kTowerAtPan0},
    };
    const RECT probe{340, 220, 344, 224};  // in the picture, away from the key echo at (30, 40)
    const RECT preview{0, 0, 640, 480};
    const RECT belowEcho{0, 100, 640, 480};

    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<Y4mFeed> feed;
        if (f.course == Course::ProducerDies) {
            feed = std::make_unique<Y4mFeed>(feedPath);
            ASSERT_TRUE(feed->ready()) << "no FIFO at " << feedPath;
        }
        if (f.course == Course::StateFileRemoved)
            std::ofstream(statePath) << "pelmora-mount 1 pan=90.0 tilt=0.0 commands=0\n";

        start(f.capture);
        if (HasFatalFailure()) return;
        const auto lineSaid = [&] { return stderrText().find(f.reason) != std::string::npos; };
        std::string diff;
        switch (f.course) {
            case Course::Refused:
                // Refused at once, or by the driver's thread once it tried.
                EXPECT_TRUE(e2e::WaitUntil(lineSaid, 20s)) << stderrText();
                EXPECT_TRUE(waitForColour(screenRect(preview), 0x000000, 10s, &diff)) << "a black preview: " << diff;
                break;
            case Course::EndsOnItsOwn: EXPECT_TRUE(e2e::WaitUntil(lineSaid, 20s)) << stderrText(); break;
            case Course::ProducerDies:
                EXPECT_TRUE(e2e::WaitUntil([&] { return near(probe, f.before); }, 20s))
                    << "the stream's picture, not " << pixelText({340, 220});
                EXPECT_EQ(relayed(), "A") << "while streaming";
                feed->cut();
                EXPECT_TRUE(e2e::WaitUntil([&] { return feed->gone(); }, 20s)) << "the producer never got its cut out";
                EXPECT_TRUE(e2e::WaitUntil(lineSaid, 20s)) << stderrText();
                break;
            case Course::StateFileRemoved:
                EXPECT_TRUE(e2e::WaitUntil([&] { return near(probe, f.before); }, 20s))
                    << "the view at pan 90, not " << pixelText({340, 220});
                fs::remove(statePath);
                break;
        }
        if (f.course != Course::Refused) {
            // The last picture stays (for the simulated camera: the view goes
            // on, from pan 0).
            EXPECT_TRUE(e2e::WaitUntil([&] { return near(probe, f.after); }, 20s))
                << "the picture after the fault, not " << pixelText({340, 220});
            e2e::SaveScreenshot("capture-fault-" + std::to_string(&f - faults));
        }

        EXPECT_EQ(relayed(), "A") << "after the fault";
        EXPECT_NE(mainWindow(), 0u) << "the window is up";
        if (f.course != Course::Refused) {
            EXPECT_TRUE(near(probe, f.after)) << "still, after the key: " << pixelText({340, 220});
            // Covered and uncovered, the preview shows that picture again.
            constexpr std::uint32_t kCover = 0xFF00FF;
            const unsigned long cover = mapCoverWindow(screenRect(RECT{300, 180, 400, 260}), kCover);
            EXPECT_TRUE(e2e::WaitUntil([&] { return near(probe, kCover); }, 10s)) << "never covered";
            destroyWindow(cover);
            EXPECT_TRUE(e2e::WaitUntil([&] { return near(probe, f.after); }, 10s))
                << "uncovered: " << pixelText({340, 220});
        } else {
            EXPECT_TRUE(waitForColour(screenRect(belowEcho), 0x000000, 1s, &diff)) << "still black: " << diff;
        }
        e2e::Xdotool("key Escape");
        EXPECT_EQ(line.readUpTo('\x1B'), "");
        EXPECT_EQ(waitExit(), 0) << "Escape ended the process";
        endProgram();

        const std::string err = stderrText();
        if (f.reason.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err, "pelmora: camera 0 (" + f.shown + "): " + f.reason + "\n");
        }
    }
}

using testsupport::ProcessCpuSeconds;

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

enum class Stall {
    WhileOpening,   // no picture ever: the preview stays black
    MidStream,      // the stream's picture, then nothing: the picture stays
    StopsYielding,  // a graph whose filter drops every picture after the first second
};

// Sources that stall, under the program itself: the window maps at once,
// keys reach the line from the start, the stall is told in one line, a
// source that yields nothing costs next to no CPU, and Escape ends the
// program at once whatever the source is doing.
TEST_F(CaptureFaultsE2E, AStalledSourceHoldsNeitherTheWindowNorTheExit) {
    const std::string noWriter = (folder / "no-writer").string();
    ASSERT_EQ(::mkfifo(noWriter.c_str(), 0600), 0);
    testsupport::SilentListener listener;
    ASSERT_GT(listener.port(), 0);
    const std::string feedPath = (folder / "feed.y4m").string();

    struct Case {
        std::string name;
        std::string capture;
        Stall course;
        std::string line;
    };
    const std::string opening =
        "stalled while opening: no picture within 5 s; no preview — check the graph in PELMORA_CAPTURE0 (ffmpeg -f "
        "lavfi -i '<graph>' -f null - tells more)";
    const std::string streaming = "stalled: no picture for 5 s; the last one stays";
    const Case cases[] = {
        {"a FIFO nobody writes", "lavfi:movie=" + noWriter, Stall::WhileOpening, opening},
        {"a camera that answers and never sends", "lavfi:" + testsupport::TcpMovieGraph(listener.port()),
         Stall::WhileOpening, opening},
        {"a graph that never yields a picture", "lavfi:testsrc2=size=640x480:rate=30,select=0", Stall::WhileOpening,
         opening},
        {"a stream that stalls mid-stream", "lavfi:movie=" + feedPath, Stall::MidStream, streaming},
        {"a graph that stops yielding", "lavfi:testsrc2=size=640x480:rate=30,select='lt(t,1)'", Stall::StopsYielding,
         streaming},
    };
    constexpr std::uint32_t kRed = 0xFE0000;
    const RECT probe{340, 220, 344, 224};
    const RECT belowEcho{0, 100, 640, 480};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Y4mFeed> feed;
        if (c.course == Stall::MidStream) {
            feed = std::make_unique<Y4mFeed>(feedPath);
            ASSERT_TRUE(feed->ready()) << "no FIFO at " << feedPath;
        }
        start(c.capture);
        if (HasFatalFailure()) return;
        EXPECT_LE(mappedAfter, std::chrono::milliseconds(1000)) << "mapped " << mappedAfter.count() << " ms after exec";
        EXPECT_EQ(relayed(), "A") << "keys from the start";

        const std::string lineText = "pelmora: camera 0 (" + c.capture + "): " + c.line + "\n";
        const auto told = [&] { return stderrText().find(lineText) != std::string::npos; };
        std::string diff;
        switch (c.course) {
            case Stall::WhileOpening:
                EXPECT_TRUE(e2e::WaitUntil(told, 20s)) << stderrText();
                EXPECT_TRUE(waitForColour(screenRect(belowEcho), 0x000000, 1s, &diff)) << "an empty preview: " << diff;
                break;
            case Stall::MidStream:
                EXPECT_TRUE(e2e::WaitUntil([&] { return near(probe, kRed); }, 20s))
                    << "the stream's picture, not " << pixelText({340, 220});
                feed->pause();
                EXPECT_TRUE(e2e::WaitUntil(told, 20s)) << stderrText();
                // Long past the next look: the line is not repeated.
                std::this_thread::sleep_for(3s);
                EXPECT_TRUE(near(probe, kRed)) << "the last picture stays, not " << pixelText({340, 220});
                break;
            case Stall::StopsYielding: {
                EXPECT_TRUE(e2e::WaitUntil(told, 20s)) << stderrText();
                EXPECT_FALSE(near(probe, 0x000000)) << "the last picture stays";
                const double cpu0 = ProcessCpuSeconds(pid);
                const auto t0 = std::chrono::steady_clock::now();
                std::this_thread::sleep_for(3s);
                const double cpu = ProcessCpuSeconds(pid) - cpu0;
                const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                EXPECT_LT(cpu / wall, 0.05) << "the whole process used " << cpu << " s of CPU in " << wall << " s";
                break;
            }
        }
        EXPECT_EQ(relayed(), "A") << "keys while the source stalls";
        e2e::SaveScreenshot("capture-stall-" + std::to_string(&c - cases));

        e2e::Xdotool("key Escape");
        EXPECT_EQ(line.readUpTo('\x1B'), "");
        EXPECT_EQ(waitExit(1s), 0) << "Escape ended the process within a second";
        endProgram();
        const std::string err = stderrText();
        EXPECT_EQ(occurrences(err, lineText), 1u) << err;
        EXPECT_EQ(occurrences(err, "pelmora: "), 1u) << "nothing else said: " << err;
    }
    // The program's reader may still wait on the FIFO: opening the other
    // end lets nobody hang on it.
    const int writer = ::open(noWriter.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
}

// A camera whose clock jumps 100 s, forward or back, three seconds in: its
// picture goes on moving after the jump, the strip's camera mark is green
// only while the picture moves, and nothing is said, since the picture is
// live. Sampled twice a second for ten seconds.
TEST_F(CaptureFaultsE2E, ACameraWhoseClockJumpsIsNeitherWaitedForNorCalledLiveWhileItsPictureStandsStill) {
    const std::string cases[] = {
        "lavfi:testsrc2=s=640x480:r=30,setpts='(N+if(gt(N\\,90)\\,3000\\,0))/30/TB'",
        "lavfi:testsrc2=s=640x480:r=30,setpts='(N+if(gt(N\\,90)\\,0\\,3000))/30/TB'",
    };
    constexpr std::uint32_t kGreen = 0x00A000, kAmber = 0xE0A000;
    // Rows 2 to 4 of the strip: of them only the camera's state has a mark.
    const RECT cameraRows{4, 530, 100, 570};
    constexpr auto kEvery = 500ms;
    constexpr int kSamples = 20;
    constexpr int kAfterTheJump = 9;  // the sample 4.5 s in
    for (const std::string& capture : cases) {
        SCOPED_TRACE(capture);
        start(capture);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                return !near(RECT{340, 220, 344, 224}, 0x000000);
            },
            20s))
            << "no picture came";
        struct Sample {
            std::vector<std::uint32_t> picture;
            bool green = false, amber = false;
        };
        std::vector<Sample> samples;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kSamples; ++i) {
            std::this_thread::sleep_until(next);
            next += kEvery;
            Sample sample;
            sample.picture = rootPixels(screenRect(RECT{0, 0, 640, 480}));
            for (std::uint32_t p : rootPixels(screenRect(cameraRows))) {
                sample.green = sample.green || p == kGreen;
                sample.amber = sample.amber || p == kAmber;
            }
            samples.push_back(std::move(sample));
        }
        e2e::SaveScreenshot("capture-clock-jump-" + std::to_string(&capture - cases));
        int stillAfterTheJump = 0, calledLiveWhileStill = 0;
        for (int i = 2; i < kSamples; ++i) {
            ASSERT_FALSE(samples[i].picture.empty()) << "the screen could not be read";
            const bool moved = samples[i].picture != samples[i - 2].picture;  // within the last second
            if (!moved && i >= kAfterTheJump) ++stillAfterTheJump;
            if (!moved && samples[i].green) ++calledLiveWhileStill;
        }
        EXPECT_EQ(stillAfterTheJump, 0) << "the picture stood still after the jump";
        EXPECT_EQ(calledLiveWhileStill, 0) << "a picture that stood still had the live mark";
        EXPECT_TRUE(samples.back().green && !samples.back().amber) << "the moving picture is live";

        e2e::Xdotool("key Escape");
        EXPECT_EQ(line.readUpTo('\x1B'), "");
        EXPECT_EQ(waitExit(), 0) << "Escape ended the process";
        endProgram();
        EXPECT_EQ(stderrText(), "") << "nothing is wrong with a picture that moves";
    }
}

// The FFmpeg libraries mapped into the process, by file name.
std::vector<std::string> ffmpegMapped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    std::string l;
    while (std::getline(in, l)) {
        const std::size_t slash = l.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = l.substr(slash + 1);
        for (const char* lib : {"libavutil.", "libavcodec.", "libavformat.", "libavdevice.", "libavfilter.",
                                "libswscale.", "libswresample.", "libpostproc."})
            if (name.rfind(lib, 0) == 0 && std::find(found.begin(), found.end(), name) == found.end())
                found.push_back(name);
    }
    return found;
}

// FFmpeg is no part of the program's start: its ELF names no FFmpeg library,
// no camera and the simulated camera load none, a filter graph loads them.
TEST_F(CaptureFaultsE2E, FfmpegIsLoadedOnlyForTheCameraThatNeedsIt) {
    const e2e::CommandResult elf = e2e::Run("readelf -d " + std::string(PELMORA_BINARY_DIR) + "/pelmora");
    ASSERT_EQ(elf.status, 0) << elf.output;
    EXPECT_NE(elf.output.find("(NEEDED)"), std::string::npos) << elf.output;
    EXPECT_NE(elf.output.find("[libSDL2"), std::string::npos) << elf.output;
    for (const char* lib : {"[libav", "[libsw", "[libpostproc"})
        EXPECT_EQ(elf.output.find(lib), std::string::npos) << "NEEDED " << lib << ": " << elf.output;

    const std::string statePath = (folder / "mount.state").string();
    std::ofstream(statePath) << "pelmora-mount 1 pan=90.0 tilt=0.0 commands=0\n";
    struct Case {
        std::string capture;
        std::uint32_t picture;  // at client (340, 220) once it shows
        bool loads;
    };
    const Case cases[] = {
        {"none", 0x000000, false},
        {"sim:" + statePath, 0xFAFAFA, false},  // the white tower at pan 90
        {"lavfi:color=c=0x2040A0:size=640x480:rate=25", 0x2040A0, true},
    };
    const RECT probe{340, 220, 344, 224};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capture);
        start(c.capture);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(e2e::WaitUntil([&] { return near(probe, c.picture); }, 20s))
            << "the picture, not " << pixelText({340, 220});
        EXPECT_EQ(relayed(), "A");
        const std::vector<std::string> mapped = ffmpegMapped(pid);
        if (c.loads) {
            // Mapped by the file's own name: the soname and the full version.
            EXPECT_TRUE(std::any_of(mapped.begin(), mapped.end(),
                                    [](const std::string& n) { return n.rfind(PELMORA_AVFILTER_SONAME, 0) == 0; }))
                << "mapped: " << testing::PrintToString(mapped);
        } else {
            EXPECT_TRUE(mapped.empty()) << "mapped: " << testing::PrintToString(mapped);
        }
        e2e::Xdotool("key Escape");
        EXPECT_EQ(line.readUpTo('\x1B'), "");
        EXPECT_EQ(waitExit(), 0);
        endProgram();
        EXPECT_EQ(stderrText(), "");
    }
}

// An FFmpeg library that cannot be loaded, or is older than the program was
// built for, costs the preview alone: one line names the library and the
// package, the window stays black, keys go on.
TEST_F(CaptureFaultsE2E, AMissingOrTooOldFfmpegCostsThePreviewAloneWithOneLineNamingIt) {
    const fs::path broken = folder / "broken-ffmpeg";
    fs::create_directories(broken);
    std::ofstream(broken / PELMORA_AVFILTER_SONAME) << "not a library\n";
    const std::string built = std::to_string(LIBAVUTIL_VERSION_MAJOR) + "." + std::to_string(LIBAVUTIL_VERSION_MINOR) +
                              "." + std::to_string(LIBAVUTIL_VERSION_MICRO);
    struct Case {
        std::string libraryPath;
        std::string begins;  // the reason's start
        std::string ends;    // and its end
    };
    const Case cases[] = {
        {broken.string(),
         std::string("cannot load ") + PELMORA_AVFILTER_SONAME + " (" + (broken / PELMORA_AVFILTER_SONAME).string(),
         ") — install libavfilter" + std::to_string(LIBAVFILTER_VERSION_MAJOR) +
             " (FFmpeg); only the camera and the codec need it"},
        {PELMORA_OLD_FFMPEG_DIR,
         std::string(PELMORA_AVUTIL_SONAME) + " is version " + std::to_string(LIBAVUTIL_VERSION_MAJOR) +
             ".0.100, older than the " + built + " Pelmora was built for",
         " — install libavutil" + std::to_string(LIBAVUTIL_VERSION_MAJOR) +
             " (FFmpeg); only the camera and the codec need it"},
    };
    const std::string capture = "lavfi:color=c=0x2040A0:size=640x480:rate=25";
    const RECT belowEcho{0, 100, 640, 480};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.libraryPath);
        ::setenv("LD_LIBRARY_PATH", c.libraryPath.c_str(), 1);
        start(capture);
        ::unsetenv("LD_LIBRARY_PATH");
        if (HasFatalFailure()) return;
        const std::string prefix = "pelmora: camera 0 (" + capture + "): " + c.begins;
        EXPECT_TRUE(e2e::WaitUntil([&] { return stderrText().rfind(prefix, 0) == 0; }, 20s)) << stderrText();
        std::string diff;
        EXPECT_TRUE(waitForColour(screenRect(belowEcho), 0x000000, 2s, &diff)) << "no preview: " << diff;
        EXPECT_EQ(relayed(), "A");
        e2e::Xdotool("key Escape");
        EXPECT_EQ(line.readUpTo('\x1B'), "");
        EXPECT_EQ(waitExit(), 0);
        endProgram();
        const std::string err = stderrText();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.ends + "\n"), std::string::npos) << err;
    }
}

}  // namespace
