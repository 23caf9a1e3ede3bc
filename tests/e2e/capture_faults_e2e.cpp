// Capture driver 0 failing under the program itself on a 1920 x 1080 X
// screen: sources refused at connection, a source that ends mid-stream, a
// stream whose producer dies mid-picture, and the simulated camera's state
// file removed while it streams. Each time the program stays up, says why
// in one line on standard error (none for the simulated camera, which then
// looks ahead from pan 0), keeps relaying keys to its serial line and ends
// cleanly on Escape.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/X11Fixture.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A YUV4MPEG stream of one plain colour written into a FIFO, which the
// program reads through a lavfi movie source; cut() makes the producer die
// in the middle of a picture.
class Y4mFeed {
public:
    static constexpr int kWidth = 640, kHeight = 480;

    explicit Y4mFeed(std::string path) : m_path(std::move(path)) {
        if (::mkfifo(m_path.c_str(), 0600) != 0) return;
        // Read-write: the program's open neither waits for a writer nor the
        // test's for a reader.
        m_fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0) m_thread = std::thread([this] { run(); });
    }
    ~Y4mFeed() {
        m_quit = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    bool ready() const { return m_fd >= 0; }
    void cut() { m_cut = true; }
    // The producer has written its half picture and closed the stream.
    bool gone() const { return m_gone; }

private:
    void run() {
        // Red in BT.601 studio range.
        std::string frame = "FRAME\n";
        frame.append(kWidth * kHeight, static_cast<char>(81));
        frame.append(kWidth * kHeight / 4, static_cast<char>(90));
        frame.append(kWidth * kHeight / 4, static_cast<char>(240));
        if (!put("YUV4MPEG2 W" + std::to_string(kWidth) + " H" + std::to_string(kHeight) + " F25:1 Ip A1:1 C420jpeg\n")) return;
        while (!m_cut)
            if (!put(frame)) return;
        if (!put(frame.substr(0, frame.size() / 2))) return;
        ::close(m_fd);
        m_fd = -1;
        m_gone = true;
    }
    // Writes all of bytes unless the test ends first.
    bool put(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (m_quit) return false;
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return true;
    }

    std::string m_path;
    int m_fd = -1;
    std::atomic<bool> m_cut{false}, m_quit{false}, m_gone{false};
    std::thread m_thread;
};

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
    void SetUp() override {
        ProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        char dir[] = "/tmp/pelmora-e2e-capture-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        folder = dir;
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        if (!folder.empty()) fs::remove_all(folder);
    }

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

    fs::path folder;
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
    const Fault faults[] = {
        {"a regular file of garbage", garbageFile, Course::Refused, garbageFile, "is a regular file, not a video device"},
        {"a path of odd characters that names nothing", oddPath, Course::Refused,
         (folder / "no such\\x0Acam%s\\x7F").string(), "No such file or directory"},
        {"a directory", folder.string(), Course::Refused, folder.string(), "is a directory, not a video device"},
        {"a character device that is no video device", "/dev/null", Course::Refused, "/dev/null",
         "is a character device, not a video device"},
        {"an empty filter graph", "lavfi:", Course::Refused, "lavfi:", "no filter graph named (lavfi:<graph>)"},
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
                EXPECT_TRUE(waitForColour(screenRect(preview), 0x000000, 10s, &diff)) << "a black preview: " << diff;
                break;
            case Course::EndsOnItsOwn:
                EXPECT_TRUE(e2e::WaitUntil(lineSaid, 20s)) << stderrText();
                break;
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
            EXPECT_EQ(err, "pelmora: capture driver 0 (" + f.shown + "): " + f.reason + "\n");
        }
    }
}

}  // namespace
