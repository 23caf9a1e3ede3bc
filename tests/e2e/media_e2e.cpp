// Pictures and recordings from the program's system menu, under a real X
// server with a lavfi camera: the entries and their access keys in both
// languages, the files ffprobe, ffmpeg and ImageMagick read, a recording
// finished by Escape, a signal or the camera's end, and a full disk.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/X11Fixture.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr char kCamera[] = "lavfi:testsrc2=size=640x480:rate=25";
constexpr std::uint32_t kHighlight = 0x0A246A;
constexpr std::uint32_t kRecordMark = 0xD00000;

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The ids of a process's threads.
std::set<std::string> TasksOf(pid_t pid) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        out.insert(e.path().filename().string());
    return out;
}

// "key=value" lines of ffprobe, for one stream and the format.
std::string ProbeValue(const std::string& probe, const std::string& key) {
    std::istringstream in(probe);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

std::string Probe(const fs::path& file) {
    return e2e::Run("ffprobe -v error -count_frames -show_entries "
                    "stream=codec_name,codec_long_name,width,height,nb_read_frames:format=duration,nb_streams "
                    "-of default=noprint_wrappers=1 '" +
                    file.string() + "'")
        .output;
}

class MediaE2E : public e2e::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // The user's folders as xdg-user-dirs writes them, under a home of
        // the test's own.
        fs::create_directories(top / ".config");
        FILE* f = std::fopen((top / ".config/user-dirs.dirs").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
        std::fclose(f);
        for (const char* name : {"HOME", "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR", "XDG_CONFIG_HOME", "LC_ALL"}) {
            const char* v = ::getenv(name);
            saved.emplace_back(name, v ? std::string(v) : std::string("\x01"));
        }
        ::setenv("HOME", top.c_str(), 1);
        ::unsetenv("XDG_PICTURES_DIR");
        ::unsetenv("XDG_VIDEOS_DIR");
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        if (!mounted.empty()) e2e::Run("umount '" + mounted.string() + "'");
        for (const auto& [name, value] : saved) {
            if (value == "\x01")
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    void startWithCamera(const std::string& camera = kCamera) {
        start(line.link(), camera, "e2e-media-stderr.txt");
        if (HasFatalFailure()) return;
        // The camera's first picture is on screen.
        std::string diff;
        ASSERT_TRUE(e2e::WaitUntil([&] { return !stillBlack(); }, 10s)) << stderrText();
    }
    bool stillBlack() {
        const std::vector<std::uint32_t> px = rootPixels(clientRect(100, 100, 110, 110));
        return px.empty() || std::all_of(px.begin(), px.end(), [](std::uint32_t p) { return p == 0; });
    }
    bool anyPixel(const RECT& r, std::uint32_t colour) {
        const std::vector<std::uint32_t> px = rootPixels(r);
        return std::find(px.begin(), px.end(), colour) != px.end();
    }
    // Opens the system menu from the keyboard and chooses the entry of `key`.
    void choose(const char* key) {
        e2e::Xdotool("key alt+space");
        ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s))
            << "the system menu did not open";
        e2e::Xdotool(std::string("key ") + key);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s))
            << "the system menu did not close";
    }
    bool said(const std::string& words) { return stderrText().find(words) != std::string::npos; }
    // The strip's last row shows the recording's red mark.
    bool recordMarkShown() { return anyPixel(clientRect(4, 570, 318, 588), kRecordMark); }

    // Checks a finished recording as the peers see it: one H.263+ stream of
    // 640 x 480, the frames the program counted, lasting what it recorded
    // to within one frame (40 ms a frame when none was dropped), decoded by
    // ffmpeg without a word on stderr.
    void checkRecording(const fs::path& file) {
        const std::string probe = Probe(file);
        EXPECT_EQ(ProbeValue(probe, "nb_streams"), "1") << probe;
        EXPECT_EQ(ProbeValue(probe, "codec_name"), "h263") << probe;
        EXPECT_NE(ProbeValue(probe, "codec_long_name").find("H.263+"), std::string::npos) << probe;
        EXPECT_EQ(ProbeValue(probe, "width"), "640");
        EXPECT_EQ(ProbeValue(probe, "height"), "480");
        const std::string err = stderrText();
        const std::size_t at = err.find(file.string());
        ASSERT_NE(at, std::string::npos) << err;
        const long frames = std::atol(err.c_str() + err.find(" (", at) + 2);
        EXPECT_GT(frames, 10);
        EXPECT_EQ(std::atol(ProbeValue(probe, "nb_read_frames").c_str()), frames) << probe;
        long counted = -1, dropped = -1;
        double seconds = -1;
        std::sscanf(err.c_str() + err.find(" (", at), " (%ld frames, %lf s, %ld dropped", &counted, &seconds, &dropped);
        EXPECT_NEAR(std::atof(ProbeValue(probe, "duration").c_str()), seconds, 0.040 + 1e-6) << probe;
        if (dropped == 0) {
            EXPECT_NEAR(seconds, frames * 0.040, 0.040 + 1e-6) << err;
        }
        const e2e::CommandResult decode =
            e2e::Run("ffmpeg -nostdin -v error -xerror -i '" + file.string() + "' -f null - 2>&1");
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.output, "");
    }

    // Records from the system menu for `seconds`, then stops, and waits
    // for the recording's line.
    void recordFor(std::chrono::milliseconds seconds) {
        choose("r");
        if (HasFatalFailure()) return;
        std::this_thread::sleep_for(seconds);
        choose("r");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(e2e::WaitUntil([&] { return said("recording saved: ") || said("nothing recorded: "); }, 10s))
            << stderrText();
    }
    // "N frames, S s" of the line that names the file.
    bool figuresOf(const fs::path& file, long* frames, double* seconds) {
        const std::string err = stderrText();
        const std::size_t at = err.find(file.string() + " (");
        return at != std::string::npos &&
               std::sscanf(err.c_str() + at + file.string().size(), " (%ld frames, %lf s", frames, seconds) == 2;
    }

    testsupport::TempDir dir{"pelmora-media-e2e"};
    const fs::path top{dir.path()}, pictures{top / "Bilder/Pelmora"}, videos{top / "Filme/Pelmora"};
    fs::path mounted;
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(MediaE2E, TheEntriesReachPicturesAndRecordingsByTheirAccessKeysInBothLanguages) {
    for (const char* locale : {"C", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        ::setenv("LC_ALL", locale, 1);
        std::error_code ec;
        fs::remove_all(top / "Bilder", ec);
        fs::remove_all(top / "Filme", ec);
        startWithCamera();
        if (HasFatalFailure()) return;

        choose("s");
        ASSERT_TRUE(e2e::WaitUntil([&] { return said("picture saved: "); }, 5s)) << stderrText();
        const std::vector<fs::path> shots = FilesIn(pictures);
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(shots[0].extension(), ".bmp");
        EXPECT_EQ(e2e::Run("identify -format '%w %h %m' '" + shots[0].string() + "'").output, "640 480 BMP3");

        // The menu with "Record", then with "Stop recording" in its place.
        e2e::Xdotool("key alt+space");
        ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s));
        const RECT recordItem = clientRect(5, 95, 200, 112);
        const std::vector<std::uint32_t> recordLabel = rootPixels(recordItem);
        e2e::SaveScreenshot(std::string("media-menu-") + locale);
        e2e::Xdotool("key r");
        ASSERT_TRUE(e2e::WaitUntil([&] { return recordMarkShown(); }, 5s)) << "no REC in the strip";
        ASSERT_TRUE(e2e::WaitUntil([&] { return pointerOnCentre(); }, 5s)) << "steering did not come back";
        std::this_thread::sleep_for(1500ms);
        e2e::Xdotool("key alt+space");
        ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s));
        EXPECT_NE(rootPixels(recordItem), recordLabel) << "the entry still reads Record";
        e2e::SaveScreenshot(std::string("media-menu-recording-") + locale);
        e2e::Xdotool("key r");
        ASSERT_TRUE(e2e::WaitUntil([&] { return said("recording saved: "); }, 5s)) << stderrText();
        EXPECT_TRUE(e2e::WaitUntil([&] { return !recordMarkShown(); }, 10s));
        const std::vector<fs::path> recordings = FilesIn(videos);
        ASSERT_EQ(recordings.size(), 1u);
        EXPECT_EQ(recordings[0].extension(), ".mkv");
        checkRecording(recordings[0]);

        // The keys are the mount's again, and Enter clicks the focused
        // button rather than closing the window.
        EXPECT_TRUE(pointerOnCentre());
        e2e::Xdotool("key Return");
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(alive()) << "Enter closed the window: the button lost the focus";
        e2e::Xdotool("key Escape");
        EXPECT_EQ(waitExit(), 0);
        endProgram();
    }
}

// The recording is finished however it ends, and frames equal the source's.
// Cameras of sizes other than the preview's (widths no whole number of
// libswscale's blocks among them): the file is the picture as shown, 640 x
// 480, the camera's picture fitted into it between black bars as the
// ffmpeg tool scales the same graph, and on the screen the bars are black.
TEST_F(MediaE2E, APictureOfAnySizeIsSavedAsShown) {
    struct Size {
        int w, h;
        RECT at;  // where it is shown
    };
    for (const Size s : {Size{424, 240, {0, 59, 640, 421}}, Size{4, 4, {80, 0, 560, 480}}}) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        const std::string graph =
            "yuvtestsrc=size=" + std::to_string(s.w) + "x" + std::to_string(s.h) + ":rate=25,format=yuv420p";
        std::error_code ec;
        fs::remove_all(top / "Bilder", ec);
        start(line.link(), "lavfi:" + graph, "e2e-media-sizes-stderr.txt");
        if (HasFatalFailure()) return;
        const RECT inside{s.at.left + 1, s.at.top + 1, s.at.right - 1, s.at.bottom - 1};
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                const std::vector<std::uint32_t> px =
                    rootPixels(clientRect(inside.left, inside.top, inside.right, inside.bottom));
                return !px.empty() && std::any_of(px.begin(), px.end(), [](std::uint32_t p) { return p != 0; });
            },
            10s))
            << stderrText();
        choose("s");
        ASSERT_TRUE(e2e::WaitUntil([&] { return said("picture saved: "); }, 5s)) << stderrText();
        const std::vector<fs::path> shots = FilesIn(pictures);
        ASSERT_EQ(shots.size(), 1u);

        const std::string bmp = e2e::FileText(shots[0].string());
        constexpr int kW = 640, kH = 480, kStride = kW * 3;
        ASSERT_EQ(bmp.size(), 54u + static_cast<std::size_t>(kStride) * kH);
        auto le32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bmp[at + i]);
            return v;
        };
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(le32(2), bmp.size());
        EXPECT_EQ(le32(10), 54u);
        EXPECT_EQ(le32(18), static_cast<std::uint32_t>(kW));
        EXPECT_EQ(le32(22), static_cast<std::uint32_t>(kH));
        EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24);
        EXPECT_EQ(le32(34), static_cast<std::uint32_t>(kStride) * kH);

        const int pw = s.at.right - s.at.left, ph = s.at.bottom - s.at.top;
        const e2e::CommandResult want = e2e::Run("ffmpeg -nostdin -v error -f lavfi -i '" + graph +
                                                 "' -frames:v 1 -vf scale=" + std::to_string(pw) + ":" +
                                                 std::to_string(ph) + ":flags=bilinear -pix_fmt bgr24 -f rawvideo -");
        ASSERT_EQ(want.status, 0) << want.output;
        ASSERT_EQ(want.output.size(), static_cast<std::size_t>(pw) * 3 * ph);
        int wrong = 0, lit = 0;
        std::string first;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool in = x >= s.at.left && x < s.at.right && y >= s.at.top && y < s.at.bottom;
                for (int c = 0; c < 3; ++c) {
                    const int got = static_cast<unsigned char>(bmp[54 + (kH - 1 - y) * kStride + x * 3 + c]);
                    const int ref =
                        in ? static_cast<unsigned char>(want.output[((y - s.at.top) * pw + (x - s.at.left)) * 3 + c])
                           : 0;
                    lit += !in && got != 0;
                    if (std::abs(got - ref) > 4 && wrong++ == 0)
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
            }
        EXPECT_EQ(wrong, 0) << "first at " << first;
        EXPECT_EQ(lit, 0) << "the bars are black";
        const std::vector<RECT> bars = s.at.top > 0
                                           ? std::vector<RECT>{{100, 0, 640, s.at.top}, {0, s.at.bottom, 640, 480}}
                                           : std::vector<RECT>{{0, 100, s.at.left, 480}, {s.at.right, 0, 640, 480}};
        for (const RECT& b : bars) {
            const std::vector<std::uint32_t> px = rootPixels(clientRect(b.left, b.top, b.right, b.bottom));
            ASSERT_FALSE(px.empty());
            EXPECT_EQ(std::count(px.begin(), px.end(), 0u), static_cast<std::ptrdiff_t>(px.size()))
                << "a bar on the screen is not black";
        }

        e2e::Xdotool("key Escape");
        EXPECT_EQ(waitExit(), 0) << stderrText();
        endProgram();
    }
}

TEST_F(MediaE2E, EscapeASignalAndTheCameraEndingFinishTheRecording) {
    const struct {
        const char* name;
        const char* camera;
        const char* words;
    } cases[] = {
        {"Escape", kCamera, "recording saved: "},
        {"SIGTERM", kCamera, "recording saved: "},
        {"camera end", "lavfi:testsrc2=size=640x480:rate=25:duration=3", "recording stopped: the camera ended; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(top / "Filme", ec);
        startWithCamera(c.camera);
        if (HasFatalFailure()) return;
        choose("r");
        ASSERT_TRUE(e2e::WaitUntil([&] { return recordMarkShown(); }, 5s));
        const std::string name = c.name;
        if (name == "Escape") {
            std::this_thread::sleep_for(1500ms);
            e2e::Xdotool("key Escape");
            EXPECT_EQ(waitExit(), 0);
        } else if (name == "SIGTERM") {
            std::this_thread::sleep_for(1500ms);
            ::kill(pid, SIGTERM);
            waitExit();
        } else {
            EXPECT_TRUE(e2e::WaitUntil([&] { return said(c.words); }, 10s)) << stderrText();
            EXPECT_TRUE(e2e::WaitUntil([&] { return !recordMarkShown(); }, 10s));
            EXPECT_TRUE(alive());
        }
        EXPECT_TRUE(said(c.words)) << stderrText();
        const std::vector<fs::path> recordings = FilesIn(videos);
        ASSERT_EQ(recordings.size(), 1u);
        checkRecording(recordings[0]);
        if (name == "Escape") {
            // PSNR against the source's frames at the same times. The
            // camera's clock starts after the open took the first picture:
            // the frame for time t is t / 40 or the one after. The filter
            // pairs each recorded frame with the source's frame of its time,
            // so every frame is held to it (the worst frame's PSNR): one
            // frame 1 ms before its place is paired with the frame before
            // it, some 24 dB, and a recording one frame off is so all
            // through.
            const std::string err = stderrText();
            const std::size_t at = err.find("the first at ");
            ASSERT_NE(at, std::string::npos) << err;
            const long first = std::atol(err.c_str() + at + 13);
            double bestAverage = 0, bestWorst = 0;
            std::string outputs;
            for (long k : {first / 40, first / 40 + 1}) {
                const std::string out =
                    e2e::Run("ffmpeg -nostdin -v info -i '" + recordings[0].string() +
                             "' -f lavfi -i 'testsrc2=size=640x480:rate=25,trim=start_frame=" + std::to_string(k) +
                             ",setpts=PTS-STARTPTS' -lavfi '[0:v][1:v]psnr=shortest=1' -f null - 2>&1")
                        .output;
                const std::size_t avg = out.find("average:"), min = out.find(" min:", avg);
                if (avg == std::string::npos || min == std::string::npos) continue;
                outputs += out.substr(avg, out.find('\n', avg) - avg) + " (from frame " + std::to_string(k) + ")\n";
                const double average = std::atof(out.c_str() + avg + 8), worst = std::atof(out.c_str() + min + 5);
                if (average > bestAverage) bestAverage = average, bestWorst = worst;
            }
            EXPECT_GE(bestAverage, 40.0) << outputs;
            EXPECT_GE(bestWorst, 35.0) << "a frame is not the source's at its time\n" << outputs;
        }
        endProgram();
    }
}

// A disk that takes no more (a file-size limit: the write fails as on a
// full disk): the recording stops with one line, the program goes on, and
// the file plays up to there; a picture that cannot be written leaves no
// file.
TEST_F(MediaE2E, AFullDiskStopsTheRecordingWithOneLineAndKeepsTheFilePlayable) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 600 * 1024;
    auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    startWithCamera();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);
    if (HasFatalFailure()) return;

    choose("s");
    ASSERT_TRUE(e2e::WaitUntil([&] { return said("picture not saved: "); }, 5s)) << stderrText();
    EXPECT_TRUE(FilesIn(pictures).empty()) << "a picture cut short was left";

    choose("r");
    ASSERT_TRUE(e2e::WaitUntil([&] { return said("recording stopped: "); }, 20s)) << stderrText();
    EXPECT_TRUE(e2e::WaitUntil([&] { return !recordMarkShown(); }, 10s));
    const std::string err = stderrText();
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    std::size_t lines = 0;
    for (std::size_t at = err.find("recording"); at != std::string::npos; at = err.find("recording", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_TRUE(alive());
    const std::vector<fs::path> recordings = FilesIn(videos);
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_LE(fs::file_size(recordings[0]), 600u * 1024);
    const std::string probe = Probe(recordings[0]);
    const std::size_t at = err.find(recordings[0].string() + " keeps what was recorded before (");
    ASSERT_NE(at, std::string::npos) << err;
    const long frames = std::atol(err.c_str() + err.find(" (", at) + 2);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(std::atol(ProbeValue(probe, "nb_read_frames").c_str()), frames) << probe;
    EXPECT_EQ(e2e::Run("ffmpeg -nostdin -v error -i '" + recordings[0].string() + "' -f null - >/dev/null 2>&1").status,
              0);
    // The entry reads Record again: a new recording starts.
    choose("r");
    EXPECT_TRUE(e2e::WaitUntil([&] { return FilesIn(videos).size() == 2u || said("nothing recorded"); }, 5s))
        << stderrText();
}

// The recording's descriptor has one owner, who closes it once, also when
// a full disk refuses the file's header: a second close would close what
// another thread (the port, the camera) opened under that number since.
// strace, attached to the running program, shows every failed close.
TEST_F(MediaE2E, AFullDiskAtTheHeaderClosesTheRecordingsDescriptorOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs needs root to mount";
    if (e2e::Run("command -v strace >/dev/null").status != 0) GTEST_SKIP() << "strace is not installed";
    fs::create_directories(top / "Filme");
    ASSERT_EQ(e2e::Run("mount -t tmpfs -o size=64k tmpfs '" + (top / "Filme").string() + "' 2>&1").status, 0);
    mounted = top / "Filme";
    fs::create_directories(videos);
    // Full: the exclusive create takes no block, the header finds none.
    e2e::Run("dd if=/dev/zero of='" + (top / "Filme/filler").string() + "' bs=4k 2>/dev/null");
    startWithCamera();
    if (HasFatalFailure()) return;

    const std::string trace = e2e::OutputPath("e2e-media-strace.txt");
    const std::string traceErr = trace + ".err";
    const e2e::CommandResult tracer =
        e2e::Run("strace -f -Z -e trace=close -o '" + trace + "' -p " + std::to_string(pid) +
                 " </dev/null >/dev/null 2>'" + traceErr + "' & echo $!");
    const pid_t tracerPid = static_cast<pid_t>(std::atol(tracer.output.c_str()));
    ASSERT_GT(tracerPid, 0) << tracer.output;
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::FileText(traceErr).find("attached") != std::string::npos; }, 10s))
        << e2e::FileText(traceErr);

    // The recorder's worker is the thread that Record starts; its end is
    // the end of what it does with the descriptor.
    const std::set<std::string> before = TasksOf(pid);
    choose("r");
    ASSERT_TRUE(e2e::WaitUntil([&] { return said("nothing recorded: "); }, 10s)) << stderrText();
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            const std::set<std::string> now = TasksOf(pid);
            return std::includes(before.begin(), before.end(), now.begin(), now.end());
        },
        10s))
        << "the recorder's worker did not end";
    ::kill(tracerPid, SIGINT);
    EXPECT_TRUE(e2e::WaitUntil([&] { return ::kill(tracerPid, 0) != 0; }, 10s)) << "strace did not detach";
    EXPECT_NE(stderrText().find("nothing recorded: cannot write the file's header: No space left on device"),
              std::string::npos)
        << stderrText();
    const std::string closes = e2e::FileText(trace);
    EXPECT_EQ(closes.find("EBADF"), std::string::npos) << closes;
    EXPECT_TRUE(alive());
    EXPECT_TRUE(FilesIn(videos).empty()) << "an empty file is left";
}

// A camera whose clock jumps 100 s after 3 s: recorded from about 4 s to
// 9 s, the recording's line tells the truth whether pictures came or not,
// and nothing without a frame is called saved.
TEST_F(MediaE2E, ARecordingThatGotNoPictureIsNotCalledSaved) {
    startWithCamera("lavfi:testsrc2=s=640x480:r=30,setpts='(N+if(gt(N\\,90)\\,3000\\,0))/30/TB'");
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(3500ms);
    recordFor(5s);
    if (HasFatalFailure()) return;
    const std::string err = stderrText();
    const std::vector<fs::path> recordings = FilesIn(videos);
    if (said("recording saved: ")) {
        // Pictures came: the file holds them.
        ASSERT_EQ(recordings.size(), 1u) << err;
        long frames = 0;
        double seconds = 0;
        ASSERT_TRUE(figuresOf(recordings[0], &frames, &seconds)) << err;
        EXPECT_GT(frames, 0) << err;
        EXPECT_EQ(std::atol(ProbeValue(Probe(recordings[0]), "nb_read_frames").c_str()), frames);
    } else {
        const std::size_t at = err.find("nothing recorded: no picture came in ");
        ASSERT_NE(at, std::string::npos) << err;
        const double waited = std::atof(err.c_str() + at + 37);
        EXPECT_GE(waited, 4.5) << err;
        EXPECT_LE(waited, 7.0) << err;
        EXPECT_TRUE(recordings.empty());
    }
    EXPECT_EQ(err.find("(0 frames"), std::string::npos) << err;
}

// What the camera gives is what the file states: the rate its frames came
// at (which ffmpeg's tools keep: no frame put on another's time, none
// repeated or dropped by the README's conversion), and the size of the
// picture as shown, whatever the camera's own.
TEST_F(MediaE2E, TheRecordingStatesTheCamerasRateAndSize) {
    const struct {
        const char* camera;
        double rate;  // the source's, when the preview passes every frame; 0: as they came
        int width, height;
        const char* stored;
    } cases[] = {
        {"lavfi:testsrc2=size=640x480:rate=30", 30, 640, 480, nullptr},
        {"lavfi:testsrc2=size=640x480:rate=1000", 0, 640, 480, nullptr},
        // Fitted into the preview: a picture of the size asked.
        {"lavfi:testsrc2=size=641x479:rate=25", 25, 640, 480, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        std::error_code ec;
        fs::remove_all(top / "Filme", ec);
        startWithCamera(c.camera);
        if (HasFatalFailure()) return;
        recordFor(4s);
        if (HasFatalFailure()) return;
        const std::string err = stderrText();
        const std::vector<fs::path> recordings = FilesIn(videos);
        ASSERT_EQ(recordings.size(), 1u) << err;
        const fs::path file = recordings[0];
        long frames = 0;
        double seconds = 0;
        ASSERT_TRUE(figuresOf(file, &frames, &seconds)) << err;
        ASSERT_GT(frames, 50) << err;
        if (c.stored) {
            EXPECT_NE(err.find(c.stored), std::string::npos) << err;
        } else {
            EXPECT_EQ(err.find("stored as"), std::string::npos) << err;
        }

        const std::string probe = e2e::Run("ffprobe -v error -count_frames -show_entries "
                                           "stream=width,height,r_frame_rate,nb_read_frames -of default=nw=1 '" +
                                           file.string() + "'")
                                      .output;
        EXPECT_EQ(ProbeValue(probe, "width"), std::to_string(c.width)) << probe;
        EXPECT_EQ(ProbeValue(probe, "height"), std::to_string(c.height)) << probe;
        EXPECT_EQ(std::atol(ProbeValue(probe, "nb_read_frames").c_str()), frames) << probe;
        long num = 0, den = 1;
        std::sscanf(ProbeValue(probe, "r_frame_rate").c_str(), "%ld/%ld", &num, &den);
        const double stated = den > 0 ? static_cast<double>(num) / den : 0;
        const double expected = c.rate > 0 ? c.rate : frames / seconds;
        EXPECT_NEAR(stated, expected, expected * 0.03) << probe << err;

        const e2e::CommandResult decode =
            e2e::Run("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - 2>&1");
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.output, "");
        const fs::path mp4 = top / "out.mp4";
        EXPECT_EQ(e2e::Run("ffmpeg -nostdin -v error -y -i '" + file.string() + "' '" + mp4.string() + "' 2>&1").status,
                  0);
        EXPECT_EQ(std::atol(ProbeValue(Probe(mp4), "nb_read_frames").c_str()), frames);
        fs::remove(mp4, ec);
        e2e::Xdotool("key Escape");
        EXPECT_EQ(waitExit(), 0);
        endProgram();
    }
}

}  // namespace
