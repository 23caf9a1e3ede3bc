// Pictures and recordings of the video module: a saved picture is the frame
// on screen, in a new file; a recording of a lavfi camera through the real
// codec and libavformat is what ffprobe and ffmpeg expect; the recorder
// drops and counts what its encoder cannot take, and finishes its file when
// the camera ends or the disk is full.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/CaptureTestSupport.h"
#include "tests/unit/support/CommandSupport.h"
#include "tests/unit/support/FilePermissionSupport.h"
#include "tests/support/TempDir.h"
#include "platform/capture/ffmpeg/Dib24Picture.h"
#include "platform/capture/sim/MountStateFile.h"
#include "platform/codec/Codec.h"
#include "platform/media/Recorder.h"
#include "platform/status/DeviceStatus.h"
#include "video/VedioModule.h"
#include "platform/tell/Tell.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunCommand;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    return out;
}

// What ffprobe says of a recording's one stream.
struct Probe {
    int streams = 0;
    std::string codec, longName;
    int width = 0, height = 0;
    long frames = -1;
    double duration = -1;
};

Probe ProbeFile(const fs::path& file) {
    int status = -1;
    const std::string out =
        RunCommand("ffprobe -v error -count_frames -show_entries "
                   "stream=codec_name,codec_long_name,width,height,nb_read_frames:format=duration,nb_streams "
                   "-of default=noprint_wrappers=1 '" +
                       file.string() + "'",
                   &status);
    Probe p;
    if (status != 0) return p;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "codec_name") p.codec = v;
        if (k == "codec_long_name") p.longName = v;
        if (k == "width") p.width = std::atoi(v.c_str());
        if (k == "height") p.height = std::atoi(v.c_str());
        if (k == "nb_read_frames") p.frames = std::atol(v.c_str());
        if (k == "duration") p.duration = std::atof(v.c_str());
        if (k == "nb_streams") p.streams = std::atoi(v.c_str());
    }
    return p;
}

// What the peers make of a recording: the rate ffprobe states, the frames
// the README's conversion to MP4 keeps, and what a plain decode says.
struct PeerView {
    double rate = 0;  // r_frame_rate
    std::string rateText;
    long frames = -1;
    long converted = -1;
    std::string decodeErrors;
};

PeerView ViewOf(const fs::path& file) {
    PeerView v;
    int status = -1;
    v.rateText =
        RunCommand("ffprobe -v error -show_entries stream=r_frame_rate -of csv=p=0 '" + file.string() + "'", &status);
    long num = 0, den = 0;
    if (std::sscanf(v.rateText.c_str(), "%ld/%ld", &num, &den) == 2 && den > 0)
        v.rate = static_cast<double>(num) / static_cast<double>(den);
    v.frames = ProbeFile(file).frames;
    v.decodeErrors = RunCommand("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - 2>&1", &status);
    const fs::path mp4 = file.parent_path() / (file.stem().string() + "-converted.mp4");
    RunCommand("ffmpeg -nostdin -v error -y -i '" + file.string() + "' '" + mp4.string() + "' 2>&1", &status);
    v.converted = ProbeFile(mp4).frames;
    fs::remove(mp4);
    return v;
}

// Redirects the process's standard error into a file for a while.
class StderrFile {
public:
    explicit StderrFile(const fs::path& path) : m_path(path) {
        plat::FlushTold();
        m_saved = ::dup(2);
        std::FILE* f = std::fopen(path.c_str(), "w");
        ::dup2(::fileno(f), 2);
        std::fclose(f);
    }
    ~StderrFile() { restore(); }
    std::string text() {
        restore();
        return ReadFile(m_path);
    }

private:
    void restore() {
        if (m_saved < 0) return;
        plat::FlushTold();
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    fs::path m_path;
    int m_saved = -1;
};

// A file-size limit for the process: writes beyond it fail (EFBIG), as on a
// full disk, and SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_old;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldSignal);
    }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
};

class Recording : public testsupport::CaptureScreenTest {
protected:
    void SetUp() override {
        CaptureScreenTest::SetUp();
        ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
        ::setenv("XDG_VIDEOS_DIR", videos.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_PICTURES_DIR");
        ::unsetenv("XDG_VIDEOS_DIR");
        CaptureScreenTest::TearDown();
    }
    // A module showing the lavfi camera, its preview on.
    void startCamera(CVedioModule& m, const std::string& graph = "testsrc2=size=640x480:rate=25") {
        useDriver("lavfi:" + graph);
        parent = makeTopLevel(10, 10, 800, 600);
        ASSERT_EQ(m.Create(parent), 2);
        m.StartPreview();
    }
    bool shows(CVedioModule& m) {
        VIDEOHDR hdr{};
        return SendMessageA(m.m_hWndCapture, WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)) != 0;
    }
    // Starts the camera and stops its preview once a picture is on screen,
    // which stays there: its bytes, empty when none came.
    std::string stillPicture(CVedioModule& m) {
        startCamera(m);
        if (HasFatalFailure() || !pumpUntil([&] { return shows(m); })) return {};
        m.StopPreview();
        drain();
        VIDEOHDR hdr{};
        if (!SendMessageA(m.m_hWndCapture, WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr))) return {};
        return std::string(reinterpret_cast<const char*>(hdr.lpData), hdr.dwBufferLength);
    }
    // Records until `frames` are written (or the recording ends), stops and
    // waits for the file: the line told.
    std::string recordFrames(CVedioModule& m, std::uint64_t frames) {
        StderrFile err(top / "err.txt");
        EXPECT_EQ(m.StartRecording(), TRUE);
        EXPECT_TRUE(pumpUntil([&] { return m.RecordedSoFar().frames >= frames || !m.IsRecording(); }));
        m.StopRecording();
        EXPECT_TRUE(pumpUntil([&] { return !m.IsRecording(); }));
        return err.text();
    }
    testsupport::TempDir dir{"pelmora-recording"};
    const fs::path top{dir.path()}, pictures{top / "pictures"}, videos{top / "videos"};
    HWND parent = nullptr;
};

TEST_F(Recording, SavePictureWritesTheFrameOnScreenIntoANewFileOrSaysWhyNot) {
    CVedioModule m;
    {
        useDriver("none");
        HWND bare = makeTopLevel(10, 10, 800, 600);
        CVedioModule none;
        none.Create(bare);
        StderrFile err(top / "err0.txt");
        EXPECT_EQ(none.SavePicture(), FALSE);
        EXPECT_NE(err.text().find("picture not saved: no picture yet"), std::string::npos);
        EXPECT_FALSE(fs::exists(pictures)) << "nothing is made without a picture";
        EXPECT_EQ(plat::DeviceStatus::instance().snapshot().notice.severity, plat::Severity::Error);
        DestroyWindow(bare);
    }
    const std::string frame = stillPicture(m);
    ASSERT_EQ(frame.size(), 640u * 480 * 3);
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(m.SavePicture(), TRUE);
    }
    const std::vector<fs::path> files = FilesIn(pictures / "Pelmora");
    ASSERT_EQ(files.size(), 2u) << "each save is a file of its own";
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.string());
        EXPECT_EQ(f.extension(), ".bmp");
        EXPECT_EQ(f.filename().string().rfind("pelmora-", 0), 0u);
        const std::string bytes = ReadFile(f);
        ASSERT_EQ(bytes.size(), 54 + frame.size());
        EXPECT_EQ(bytes.substr(54), frame);
        int status = -1;
        EXPECT_EQ(RunCommand("identify -format '%w %h' '" + f.string() + "'", &status), "640 480");
        EXPECT_EQ(status, 0);
    }
    const plat::StatusSnapshot s = plat::DeviceStatus::instance().snapshot();
    EXPECT_EQ(s.notice.severity, plat::Severity::Good);
    EXPECT_TRUE(s.notice.text.find(files[0].filename().string()) != std::string::npos ||
                s.notice.text.find(files[1].filename().string()) != std::string::npos)
        << s.notice.text;

    // A write that fails part-way leaves no broken picture behind.
    {
        StderrFile err(top / "err1.txt");
        FileSizeLimit limit(100000);
        EXPECT_EQ(m.SavePicture(), FALSE);
        EXPECT_NE(err.text().find("picture not saved: writing pelmora-"), std::string::npos);
    }
    EXPECT_EQ(FilesIn(pictures / "Pelmora").size(), 2u);
    EXPECT_EQ(plat::DeviceStatus::instance().snapshot().notice.severity, plat::Severity::Error);

    // A folder that cannot be written.
    fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    fs::permissions(pictures, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(pictures / "Pelmora", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    {
        StderrFile err(top / "err2.txt");
        testsupport::NobodyForFiles nobody;
        if (nobody.refusedIn((pictures / "Pelmora").string())) {
            EXPECT_EQ(m.SavePicture(), FALSE);
            EXPECT_NE(err.text().find("Permission denied"), std::string::npos);
        } else {
            std::printf("read-only folder skipped: %s\n", nobody.why().c_str());
        }
    }
    fs::permissions(pictures / "Pelmora", fs::perms::owner_all);
    EXPECT_EQ(FilesIn(pictures / "Pelmora").size(), 2u);
    DestroyWindow(parent);
}

// The snapshot writer's seam: the test acts on the new file's name between
// its exclusive create and the first byte written.
class NameTakingModule : public CVedioModule {
public:
    std::function<void(const std::string& path)> meanwhile;
    BOOL SaveBitmap(CFile& file, const VIDEOHDR* lpVHdr) override {
        if (meanwhile) meanwhile(file.GetFilePath().GetString());
        return CVedioModule::SaveBitmap(file, lpVHdr);
    }
};

// Another process that may write the folder renames a link to a file of its
// choosing over the new name, or removes it, before the picture is written:
// the picture goes into the file the create made, the other file stays as
// it was, and the operator is not told of a picture nobody can find.
TEST_F(Recording, SavePictureWritesTheFileItMadeWhateverTakesItsNameMeanwhile) {
    NameTakingModule m;
    const std::string frame = stillPicture(m);
    ASSERT_EQ(frame.size(), 640u * 480 * 3);
    const fs::path victim = top / "victim";
    const std::string victimBytes = "the victim's own bytes";
    { std::ofstream(victim) << victimBytes; }

    struct Case {
        const char* name;
        bool link;  // a link renamed over the name, or the name removed
    } cases[] = {{"a link to another file", true}, {"the name removed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path made = top / (std::string("made-") + (c.link ? "link" : "removed"));
        fs::path path;
        m.meanwhile = [&](const std::string& p) {
            path = p;
            // The file the create made, reachable by the test under a name of its own.
            ASSERT_EQ(::link(p.c_str(), made.c_str()), 0);
            if (c.link) {
                const std::string link = p + ".link";
                ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
                ASSERT_EQ(::rename(link.c_str(), p.c_str()), 0);
            } else {
                ASSERT_EQ(::unlink(p.c_str()), 0);
            }
        };
        StderrFile err(top / "err.txt");
        EXPECT_EQ(m.SavePicture(), FALSE);
        const std::string said = err.text();
        ASSERT_FALSE(path.empty()) << "the writer was not reached";
        EXPECT_NE(said.find("picture not saved: " + path.filename().string() + " was removed or replaced"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("picture saved"), std::string::npos) << said;
        EXPECT_EQ(plat::DeviceStatus::instance().snapshot().notice.severity, plat::Severity::Error);
        const std::string now = ReadFile(victim);
        EXPECT_TRUE(now == victimBytes) << "the other file now holds " << now.size() << " bytes";
        const std::string picture = ReadFile(made);
        ASSERT_EQ(picture.size(), 54 + frame.size());
        EXPECT_EQ(picture.substr(0, 2), "BM");
        EXPECT_TRUE(picture.substr(54) == frame) << "the file made holds another picture";
        // What took the name is not the program's to remove.
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(path)), c.link);
        EXPECT_EQ(FilesIn(pictures / "Pelmora").size(), c.link ? 1u : 0u);
        fs::remove(path);
    }
    m.meanwhile = nullptr;
    EXPECT_EQ(m.SavePicture(), TRUE);
    EXPECT_EQ(FilesIn(pictures / "Pelmora").size(), 1u);
    DestroyWindow(parent);
}

// The whole road: the camera's frames through the frame callback, the
// module's codec on the recorder's thread, the Matroska file, and the
// peers' view of it.
TEST_F(Recording, ARecordingIsOneH263PlusStreamThatFfmpegDecodesCleanlyCloseToTheSource) {
    CVedioModule m;
    startCamera(m);
    ASSERT_TRUE(pumpUntil([&] { return shows(m); }));
    StderrFile err(top / "err.txt");
    ASSERT_EQ(m.StartRecording(), TRUE);
    EXPECT_EQ(m.StartRecording(), FALSE) << "one recording at a time";
    EXPECT_EQ(m.IsRecording(), TRUE);
    ASSERT_TRUE(pumpUntil([&] { return plat::DeviceStatus::instance().snapshot().recording.seconds >= 1; }));
    EXPECT_TRUE(plat::DeviceStatus::instance().snapshot().recording.on);
    ASSERT_TRUE(pumpUntil([&] { return plat::DeviceStatus::instance().snapshot().recording.seconds >= 2; }));
    m.StopRecording();
    ASSERT_TRUE(pumpUntil([&] { return !m.IsRecording(); }));
    const std::string said = err.text();
    EXPECT_FALSE(plat::DeviceStatus::instance().snapshot().recording.on);
    const long frames = static_cast<long>(m.RecordedSoFar().frames);
    EXPECT_GT(frames, 0);

    const std::vector<fs::path> files = FilesIn(videos / "Pelmora");
    ASSERT_EQ(files.size(), 1u);
    const fs::path file = files[0];
    EXPECT_EQ(file.extension(), ".mkv");
    EXPECT_NE(said.find("recording saved: " + file.string() + " ("), std::string::npos) << said;
    EXPECT_NE(said.find(std::to_string(frames) + " frames"), std::string::npos) << said;

    const Probe p = ProbeFile(file);
    EXPECT_EQ(p.streams, 1);
    EXPECT_EQ(p.codec, "h263");
    EXPECT_NE(p.longName.find("H.263+"), std::string::npos) << p.longName;
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.frames, frames);
    // The file lasts what was recorded, to within one frame of 40 ms (with
    // no frame dropped, 40 ms a frame).
    const std::size_t counts = said.find(" frames, ");
    ASSERT_NE(counts, std::string::npos) << said;
    const double recorded = std::atof(said.c_str() + counts + 9);
    EXPECT_NEAR(p.duration, recorded, 0.040 + 1e-6);
    if (m.RecordedSoFar().dropped == 0) {
        EXPECT_NEAR(recorded, frames * 0.040, 0.040 + 1e-6);
    }

    int status = -1;
    const std::string decodeErrors =
        RunCommand("ffmpeg -nostdin -v error -xerror -i '" + file.string() + "' -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(decodeErrors, "");

    // Against the source's own frames at the same times: the recording
    // starts at the capture time of its first frame. The camera's clock
    // starts with streaming, after the open took the source's first
    // picture, so the source's frame for time t is t / 40 or the one after;
    // t / 40 to the nearest, as the capture cuts its times to the ms (79 for
    // the frame at 80).
    ASSERT_NE(said.find("the first at "), std::string::npos) << said;
    const long first = std::atol(said.c_str() + said.find("the first at ") + 13);
    double best = 0;
    std::string report;
    for (long k : {(first + 20) / 40, (first + 20) / 40 + 1}) {
        const std::string psnr =
            RunCommand("ffmpeg -nostdin -v info -i '" + file.string() +
                           "' -f lavfi -i 'testsrc2=size=640x480:rate=25,trim=start_frame=" + std::to_string(k) +
                           ",setpts=PTS-STARTPTS' -lavfi '[0:v][1:v]psnr=shortest=1' -f null - 2>&1",
                       &status);
        const std::size_t at = psnr.find("average:");
        ASSERT_NE(at, std::string::npos) << psnr;
        best = std::max(best, std::atof(psnr.c_str() + at + 8));
        report += psnr.substr(at, psnr.find('\n', at) - at) + "\n";
    }
    EXPECT_GE(best, 30.0) << report;
    DestroyWindow(parent);
}

// A picture of stripes that move with n, so that every frame has news.
std::vector<std::uint8_t> Picture(int n, bool noisy = false) {
    std::vector<std::uint8_t> bits(640 * 480 * 3);
    unsigned seed = 12345u + static_cast<unsigned>(n);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            std::uint8_t* p = &bits[(y * 640 + x) * 3];
            const int v = ((x + 4 * n) / 16 + y / 16) % 2 ? 220 : 30;
            seed = seed * 1103515245u + 12345u;
            const int noise = noisy ? static_cast<int>((seed >> 16) % 120) : 0;
            p[0] = static_cast<std::uint8_t>((v + noise) % 256);
            p[1] = static_cast<std::uint8_t>((x + noise) % 256);
            p[2] = static_cast<std::uint8_t>((y + n) % 256);
        }
    return bits;
}

// The picture as a camera's 24-bit picture, shared.
std::shared_ptr<const plat::SourcePicture> Shared(std::vector<std::uint8_t> bits, int width = 640, int height = 480) {
    return std::make_shared<plat::Dib24Picture>(std::move(bits), width, height);
}

// The real codec, with a gate that holds encodePicture until it is opened.
class GatedEncoder : public plat::PictureEncoder {
public:
    bool beginEncoding(int width, int height, plat::StoredPictures*, std::string* why) override {
        m_hic = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS);
        m_in = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        m_out = m_in;
        m_out.biCompression = FOURCC_M263;
        if (!m_hic || ICSendMessage(m_hic, ICM_COMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(&m_in),
                                    reinterpret_cast<DWORD_PTR>(&m_out)) != ICERR_OK) {
            *why = "no codec";
            return false;
        }
        m_buffer.resize(static_cast<std::size_t>(ICSendMessage(m_hic, ICM_COMPRESS_GET_SIZE,
                                                               reinterpret_cast<DWORD_PTR>(&m_in),
                                                               reinterpret_cast<DWORD_PTR>(&m_out))));
        return true;
    }
    bool encodePicture(const plat::SourcePicture& picture, plat::EncodedPicture* out, std::string* why) override {
        m_bits.resize(plat::DibImageBytes24(picture.width(), picture.height()));
        if (!picture.toDib24(m_bits.data())) {
            *why = "not converted";
            return false;
        }
        {
            std::unique_lock<std::mutex> g(m_lock);
            ++m_entered;
            m_changed.notify_all();
            m_changed.wait(g, [&] { return m_open; });
        }
        BITMAPINFOHEADER out263 = m_out;
        DWORD flags = 0;
        ICCOMPRESS ic{};
        ic.lpbiOutput = &out263;
        ic.lpOutput = m_buffer.data();
        ic.lpbiInput = &m_in;
        ic.lpInput = m_bits.data();
        ic.lpdwFlags = &flags;
        if (ICSendMessage(m_hic, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&ic), sizeof ic) != ICERR_OK) {
            *why = "refused";
            return false;
        }
        out->data = m_buffer.data();
        out->size = out263.biSizeImage;
        out->key = (flags & AVIIF_KEYFRAME) != 0;
        return true;
    }
    void endEncoding() override {
        if (m_hic) ICClose(m_hic);
        m_hic = nullptr;
        ended = true;
    }
    void open(bool on) {
        std::lock_guard<std::mutex> g(m_lock);
        m_open = on;
        m_changed.notify_all();
    }
    // Until encodePicture was entered n times, or `gone` holds.
    bool waitEntered(
        int n, const std::function<bool()>& gone = [] { return false; }) {
        std::unique_lock<std::mutex> g(m_lock);
        for (int i = 0; i < 1000; ++i) {
            if (m_changed.wait_for(g, std::chrono::milliseconds(10), [&] { return m_entered >= n; })) return true;
            if (gone()) return false;
        }
        return false;
    }
    std::atomic<bool> ended{false};

private:
    HIC m_hic = nullptr;
    BITMAPINFOHEADER m_in{}, m_out{};
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_bits;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_entered = 0;
};

class Recorder : public Recording {
protected:
    void SetUp() override {
        Recording::SetUp();
        plat::DeviceStatus::instance().setCamera({true, "test", plat::CameraState::Live, "", 25});
    }
    void offer(plat::Recorder& r, int n, bool noisy = false) { offer(r, n, 1000 + 40 * n, noisy); }
    void offer(plat::Recorder& r, int n, std::uint32_t timeMs, bool noisy) {
        r.offer(Shared(Picture(n, noisy)), timeMs);
    }
    // Offers frame n once the encoder took the one before, so none is dropped.
    bool offerInTurn(plat::Recorder& r, GatedEncoder& encoder, int n, bool noisy = false) {
        return offerInTurn(r, encoder, n, 1000 + 40 * n, noisy);
    }
    bool offerInTurn(plat::Recorder& r, GatedEncoder& encoder, int n, std::uint32_t timeMs, bool noisy = false) {
        offer(r, n, timeMs, noisy);
        return encoder.waitEntered(n + 1, [&] { return !r.recording(); });
    }
    // Records `frames` frames through the real codec, frame n at the
    // camera's time at(n), arriving arrived(n) ms after the first (as they
    // are offered when none is given), none dropped, and stops; the line
    // it told.
    std::string recordAt(plat::Recorder& r, int frames, const std::function<std::uint32_t(int)>& at,
                         const std::function<std::int64_t(int)>& arrived = nullptr) {
        GatedEncoder encoder;
        StderrFile err(top / "err.txt");
        EXPECT_TRUE(r.start(&encoder));
        const auto first = std::chrono::steady_clock::now();
        for (int n = 0; n < frames; ++n) {
            if (arrived)
                r.offer(Shared(Picture(n)), at(n), first + std::chrono::milliseconds(arrived(n)));
            else
                r.offer(Shared(Picture(n)), at(n));
            EXPECT_TRUE(encoder.waitEntered(n + 1, [&] { return !r.recording(); }));
        }
        r.stop();
        EXPECT_TRUE(r.waitFinished(std::chrono::seconds(10)));
        r.finish();
        return err.text();
    }
};

TEST_F(Recorder, AFrameOfferedWhileTheEncoderIsBusyReplacesTheWaitingOneAndIsCounted) {
    GatedEncoder encoder;
    StderrFile err(top / "err.txt");
    plat::Recorder r;
    ASSERT_TRUE(r.start(&encoder));
    ASSERT_TRUE(offerInTurn(r, encoder, 0));
    // The encoder holds frame 1 (frame 0 is written once the next comes).
    encoder.open(false);
    offer(r, 1);
    ASSERT_TRUE(encoder.waitEntered(2));
    for (int n = 2; n <= 5; ++n) offer(r, n);  // 2, 3, 4 replaced; 5 waits
    EXPECT_EQ(r.figures().dropped, 3u);
    encoder.open(true);
    ASSERT_TRUE(encoder.waitEntered(3));
    r.stop();
    ASSERT_TRUE(r.waitFinished(std::chrono::seconds(10)));
    EXPECT_TRUE(encoder.ended);
    const std::string said = err.text();
    const plat::RecordingFigures f = r.figures();
    EXPECT_EQ(f.frames, 3u);
    EXPECT_EQ(f.dropped, 3u);
    EXPECT_NE(said.find("3 frames, "), std::string::npos) << said;
    EXPECT_NE(said.find("3 dropped"), std::string::npos) << said;
    EXPECT_FALSE(r.failed());
    const Probe p = ProbeFile(r.path());
    EXPECT_EQ(p.frames, 3);
    // 0, 40 and 200 ms; the last lasts as long as the one before it.
    EXPECT_NEAR(p.duration, 0.360, 0.001);
}

TEST_F(Recorder, TheCameraEndingFinishesTheFile) {
    GatedEncoder encoder;
    StderrFile err(top / "err.txt");
    plat::Recorder r;
    ASSERT_TRUE(r.start(&encoder));
    for (int n = 0; n < 10; ++n) ASSERT_TRUE(offerInTurn(r, encoder, n));
    r.cameraEnded();
    offer(r, 10);  // after the end: not taken
    ASSERT_TRUE(r.waitFinished(std::chrono::seconds(5))) << "the recorder goes on after the camera ended";
    const std::string said = err.text();
    EXPECT_NE(said.find("recording stopped: the camera ended"), std::string::npos) << said;
    EXPECT_FALSE(r.failed());
    const Probe p = ProbeFile(r.path());
    EXPECT_EQ(p.frames, 10);
    int status = -1;
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -xerror -i '" + r.path() + "' -f null - 2>&1", &status), "");
    EXPECT_EQ(status, 0);
}

TEST_F(Recorder, NoCameraPictureMeansNoFile) {
    GatedEncoder encoder;
    StderrFile err(top / "err.txt");
    plat::Recorder r;
    ASSERT_TRUE(r.start(&encoder));
    r.cameraEnded();
    ASSERT_TRUE(r.waitFinished(std::chrono::seconds(5)));
    EXPECT_NE(err.text().find("nothing recorded: no picture from the camera"), std::string::npos);
    EXPECT_TRUE(FilesIn(videos / "Pelmora").empty()) << "an empty file is left";
}

TEST_F(Recorder, AFullDiskStopsTheRecordingAndKeepsWhatWasWrittenPlayable) {
    GatedEncoder encoder;
    StderrFile err(top / "err.txt");
    plat::Recorder r;
    std::uint64_t offered = 0;
    {
        FileSizeLimit limit(3 * 1024 * 1024);
        ASSERT_TRUE(r.start(&encoder));
        for (int n = 0; n < 2000 && r.recording(); ++n) {
            ++offered;
            if (!offerInTurn(r, encoder, n, true)) break;
        }
        ASSERT_TRUE(r.waitFinished(std::chrono::seconds(10)));
    }
    const std::string said = err.text();
    EXPECT_TRUE(r.failed());
    EXPECT_NE(said.find("recording stopped: cannot write pelmora-"), std::string::npos) << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
    EXPECT_EQ(said.find("recording saved"), std::string::npos) << said;
    EXPECT_LT(r.figures().frames, offered);
    EXPECT_LE(fs::file_size(r.path()), 3u * 1024 * 1024);
    // The frames counted are the frames on the disk, and players read them.
    const Probe p = ProbeFile(r.path());
    EXPECT_EQ(p.frames, static_cast<long>(r.figures().frames)) << said;
    EXPECT_GT(p.frames, 0) << said;
    int status = -1;
    RunCommand("ffmpeg -nostdin -v error -i '" + r.path() + "' -frames:v " + std::to_string(p.frames) +
                   " -f null - 2>&1",
               &status);
    EXPECT_EQ(status, 0);
}

// Each frame's time in a recording, in ms from the first, as ffprobe reads it.
std::vector<long> StoredMs(const fs::path& file) {
    int status = -1;
    const std::string out =
        RunCommand("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 '" + file.string() + "'",
                   &status);
    std::vector<long> ms;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        if (end > at) ms.push_back(std::atol(out.c_str() + at));
        at = end + 1;
    }
    for (std::size_t i = ms.size(); i-- > 0;) ms[i] -= ms[0];
    return ms;
}

// The time of frame `frame` of a camera at 25 a second, to the ms as the
// capture gives it: a time a hair under its ms loses it (0, 39, 80, 120,
// 159, ...).
std::uint32_t At25(int frame) { return 40u * static_cast<unsigned>(frame) - (frame % 3 == 1 ? 1u : 0u); }

// A recording keeps the camera's own times, whatever the arrivals (a
// machine too busy to take every frame, a camera falling behind real time
// or catching up, pictures read in a burst): only where the camera's clock
// goes back (its streaming begun again) does the arrival place the frame,
// a whole frame on at least. The rate it states is the one its frames came
// at, with a place for every frame: ffmpeg's decode puts no two on one
// time, and its conversion to MP4 (onto a grid at that rate) drops none,
// and repeats a frame only where the camera's frames never reached the
// recorder. Where a frame came too soon after the one before to have a
// place of its own at that rate (half a frame), the rate is the one its
// step needs.
TEST_F(Recorder, FramesKeepTheCameraTimesAndTheStatedRateHasAPlaceForEach) {
    // The camera's frames the recorder got on a busy machine: mostly every
    // other one, at times two or three in a row missing.
    auto busy = [](int n) {
        static const int steps[] = {2, 2, 1, 2, 3, 2, 1, 2, 2, 4};
        int frame = 0;
        for (int i = 0; i < n; ++i) frame += steps[i % 10];
        return frame;
    };
    const struct {
        const char* name;
        int frames;
        double rate;
        std::function<std::uint32_t(int)> at;      // the camera's time of frame n
        std::function<std::int64_t(int)> arrived;  // ms after the first; none: as offered
        std::function<long(int)> stored;           // ms after the first; none: as the camera's
        int missing;                               // frames the conversion repeats
    } cases[] = {
        // A 1,000-a-second camera as the preview hands it on.
        {"19 ms apart", 80, 1000.0 / 19, [](int n) { return 19u * n; }, nullptr, nullptr, 0},
        {"30 a second, to the ms", 90, 30,
         [](int n) { return static_cast<std::uint32_t>(std::lround(n * 1000.0 / 30)); }, nullptr, nullptr, 0},
        {"25 a second, 3 ms of jitter", 75, 25, [](int n) { return 40u * n + 3u * static_cast<unsigned>(n % 3); },
         nullptr, nullptr, 0},
        {"40 a second, frames 20 and 41 missing", 60, 40, [](int n) { return 25u * (n + (n >= 20) + (n >= 40)); },
         nullptr, nullptr, 2},
        {"25 a second, every fourth missing", 60, 25, [](int n) { return 40u * (n + n / 3); }, nullptr, nullptr, 19},
        {"25 a second on a busy machine: most steps span frames the recorder could not take", 60, 25,
         [&](int n) { return At25(busy(n)); }, [&](int n) { return At25(busy(n)) + 7 * (n % 2); }, nullptr,
         busy(59) - 59},
        {"a camera slower than real time: 1.2 s of its clock took 2.5 s to come", 60, 25,
         [](int n) { return 40u * (n + 29 * (n >= 30)); }, [](int n) { return 40 * n + 2460 * (n >= 30); }, nullptr,
         29},
        {"pictures held up and read at once: the camera's clock 1.5 s ahead of their arrival", 60, 25,
         [](int n) { return 40u * (n + 38 * (n >= 30)); }, [](int n) { return 40 * n - 20 * (n >= 30); }, nullptr, 38},
        {"streaming begun again at once: the camera's clock back at 0, the frame a frame on", 60, 25,
         [](int n) { return n < 30 ? 5000u + 40u * n : 40u * (n - 30); }, [](int n) { return 40 * n - 37 * (n >= 30); },
         [](int n) { return 40L * n; }, 0},
        {"streaming begun again 2 s later: the arrival places the frame", 60, 25,
         [](int n) { return n < 30 ? 100000u + 40u * n : 40u * (n - 30); },
         [](int n) { return 40 * n + 1960 * (n >= 30); }, [](int n) { return 40L * n + 1960 * (n >= 30); }, 49},
        // No place for the last frame at 25 a second: at 50, each before it lasts two.
        {"25 a second, the last frame half a frame after the one before", 60, 50,
         [](int n) { return 40u * n - 20u * (n == 59); }, nullptr, nullptr, 58},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Recorder r;
        const std::string said = recordAt(
            r, c.frames, [&](int n) { return 5000 + c.at(n); }, c.arrived);
        ASSERT_EQ(r.figures().frames, static_cast<std::uint64_t>(c.frames)) << said;
        std::vector<long> expected;
        for (int n = 0; n < c.frames; ++n)
            expected.push_back(c.stored ? c.stored(n) : static_cast<long>(c.at(n)) - static_cast<long>(c.at(0)));
        EXPECT_EQ(StoredMs(r.path()), expected);
        const PeerView v = ViewOf(r.path());
        EXPECT_NEAR(v.rate, c.rate, c.rate * 0.01) << v.rateText;
        EXPECT_EQ(v.frames, c.frames);
        EXPECT_EQ(v.converted, c.frames + c.missing);
        EXPECT_EQ(v.decodeErrors, "");
        fs::remove(r.path());
    }
}

TEST_F(Recorder, ARecordingThatGotNoPictureSaysHowLongItWaitedAndLeavesNoFile) {
    GatedEncoder encoder;
    StderrFile err(top / "err.txt");
    plat::Recorder r;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.start(&encoder));
    // The camera is live, but nothing comes for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    r.stop();
    ASSERT_TRUE(r.waitFinished(std::chrono::seconds(5)));
    const double most = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string said = err.text();
    EXPECT_EQ(said.find("recording saved"), std::string::npos) << said;
    const std::size_t at = said.find("nothing recorded: no picture came in ");
    ASSERT_NE(at, std::string::npos) << said;
    const double waited = std::atof(said.c_str() + at + 37);
    EXPECT_GE(waited, 0.55) << said;
    EXPECT_LE(waited, most + 0.05) << said;
    EXPECT_FALSE(r.failed());
    EXPECT_TRUE(FilesIn(videos / "Pelmora").empty());
    const std::string notice = plat::DeviceStatus::instance().snapshot().notice.text;
    EXPECT_NE(notice.find("no picture came in "), std::string::npos) << notice;
}

// A file deleted or moved away while it records is not called saved: the
// line says what became of it, and a moved one keeps every frame.
TEST_F(Recorder, AFileRemovedWhileItRecordsIsNotCalledSaved) {
    const struct {
        const char* name;
        bool move;
    } cases[] = {{"deleted", false}, {"moved", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatedEncoder encoder;
        StderrFile err(top / "err.txt");
        plat::Recorder r;
        ASSERT_TRUE(r.start(&encoder));
        for (int n = 0; n < 10; ++n) ASSERT_TRUE(offerInTurn(r, encoder, n));
        const fs::path was = r.path();
        const fs::path to = top / (std::string(c.name) + ".mkv");
        if (c.move)
            fs::rename(was, to);
        else
            fs::remove(was);
        for (int n = 10; n < 20; ++n) ASSERT_TRUE(offerInTurn(r, encoder, n));
        r.stop();
        ASSERT_TRUE(r.waitFinished(std::chrono::seconds(10)));
        const std::string said = err.text();
        EXPECT_EQ(said.find("recording saved"), std::string::npos) << said;
        const std::string fate = c.move ? " was moved to " + to.string() + " while recording (20 frames, "
                                        : " was deleted while recording (20 frames, ";
        EXPECT_NE(said.find("recording not saved: " + was.string() + fate), std::string::npos) << said;
        EXPECT_EQ(plat::DeviceStatus::instance().snapshot().notice.severity, plat::Severity::Error);
        EXPECT_FALSE(fs::exists(was));
        if (c.move) {
            EXPECT_EQ(ProbeFile(to).frames, 20);
            fs::remove(to);
        }
    }
}

// Started with no camera, then given one (as Devices… gives it): the
// preview shows it, and a recording gets its frames too.
TEST_F(Recording, ACameraChosenAfterAStartWithoutOneIsRecorded) {
    useDriver("none");
    parent = makeTopLevel(10, 10, 800, 600);
    CVedioModule m;
    ASSERT_EQ(m.Create(parent), 0);
    m.StartPreview();
    useDriver("lavfi:testsrc2=size=640x480:rate=25");
    plat::ReconnectCaptureDriver(0);
    m.StartPreview();  // the next paint's
    ASSERT_TRUE(pumpUntil([&] { return shows(m); })) << "no preview";
    EXPECT_EQ(SendMessageA(m.m_hWndCapture, WM_CAP_GET_USER_DATA, 0, 0), reinterpret_cast<LRESULT>(&m));
    StderrFile err(top / "err.txt");
    ASSERT_EQ(m.StartRecording(), TRUE);
    EXPECT_TRUE(pumpUntil([&] { return m.RecordedSoFar().frames >= 10 || !m.IsRecording(); }, std::chrono::seconds(5)))
        << "the recording got " << m.RecordedSoFar().frames << " frames";
    m.StopRecording();
    ASSERT_TRUE(pumpUntil([&] { return !m.IsRecording(); }));
    const std::string said = err.text();
    EXPECT_GE(m.RecordedSoFar().frames, 10u) << said;
    EXPECT_NE(said.find("recording saved: "), std::string::npos) << said;
    DestroyWindow(parent);
}

// Pictures of a size the codec does not take are padded to the nearest it
// takes, and the recording's line says which size it stored and why.
TEST_F(Recording, APictureSizeTheCodecDoesNotTakeIsPaddedAndTheLineSaysSo) {
    const struct {
        const char* graph;
        int width, height;  // as the camera delivers them
        int storedWidth, storedHeight;
    } cases[] = {
        {"testsrc2=size=640x480:rate=25", 640, 478, 640, 480},
        {"testsrc2=size=320x240:rate=25", 322, 242, 324, 244},
        {"testsrc2=size=640x480:rate=25", 64, 10, 64, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.graph);
        std::error_code ec;
        fs::remove_all(videos, ec);
        CVedioModule m;
        startCamera(m, c.graph);
        // The camera asked for that size delivers it, its picture fitted.
        BITMAPINFO bi{};
        bi.bmiHeader = BITMAPINFOHEADER{40, c.width, c.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        ASSERT_EQ(SendMessageA(m.m_hWndCapture, WM_CAP_SET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi)), 1);
        ASSERT_TRUE(pumpUntil([&] {
            VIDEOHDR hdr{};
            return SendMessageA(m.m_hWndCapture, WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)) &&
                   hdr.dwBufferLength == plat::DibImageBytes24(c.width, c.height);
        }));
        const std::string said = recordFrames(m, 10);
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        const std::string stored = std::to_string(c.storedWidth) + " x " + std::to_string(c.storedHeight);
        EXPECT_NE(said.find("recording saved: "), std::string::npos) << said;
        EXPECT_NE(said.find("; stored as " + stored + ": the camera's " + size + " pictures padded "),
                  std::string::npos)
            << said;
        const std::vector<fs::path> files = FilesIn(videos / "Pelmora");
        ASSERT_EQ(files.size(), 1u) << said;
        const Probe p = ProbeFile(files[0]);
        EXPECT_EQ(p.width, c.storedWidth);
        EXPECT_EQ(p.height, c.storedHeight);
        EXPECT_EQ(p.frames, static_cast<long>(m.RecordedSoFar().frames));
        int status = -1;
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -xerror -i '" + files[0].string() + "' -f null - 2>&1", &status),
                  "");
        DestroyWindow(parent);
    }
}

// The recording's codec state is the recorder's own: the module's codec
// set-up, which the UI thread owns, is as it was before, also after a
// picture size that the codec takes padded.
TEST_F(Recording, ARecordingLeavesTheModulesOwnCodecSetUpAsItWas) {
    CVedioModule m;
    startCamera(m, "testsrc2=size=320x240:rate=25");
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, 322, 242, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_EQ(SendMessageA(m.m_hWndCapture, WM_CAP_SET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi)), 1);
    ASSERT_TRUE(pumpUntil([&] {
        VIDEOHDR hdr{};
        return SendMessageA(m.m_hWndCapture, WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)) &&
               hdr.dwBufferLength == plat::DibImageBytes24(322, 242);
    }));
    const BITMAPINFO in = m.m_bmiIn, out = m.m_bmiOut;
    const std::string said = recordFrames(m, 5);
    EXPECT_NE(said.find("recording saved: "), std::string::npos) << said;
    EXPECT_EQ(std::memcmp(&m.m_bmiIn, &in, sizeof in), 0) << m.m_bmiIn.bmiHeader.biWidth;
    EXPECT_EQ(std::memcmp(&m.m_bmiOut, &out, sizeof out), 0) << m.m_bmiOut.bmiHeader.biWidth;
    EXPECT_EQ(m.m_hicCompress, nullptr);
    EXPECT_EQ(m.m_hicDecompress, nullptr);
    EXPECT_EQ(m.m_pCompressed, nullptr);
    EXPECT_EQ(m.m_pDecoded, nullptr);
    EXPECT_EQ(m.m_nFrame, 0);
    DestroyWindow(parent);
}

// The camera's end reaches the recording from the capture window, while it
// records and before a picture came: the file is finished with what came,
// or none is left.
TEST_F(Recording, TheCameraEndingWhileItRecordsFinishesTheFile) {
    const struct {
        const char* name;
        const char* camera;
        const char* words;
        bool file;
    } cases[] = {
        {"a camera that ends after 1 s", "lavfi:testsrc2=size=640x480:rate=25:duration=1",
         "recording stopped: the camera ended; ", true},
        {"a camera whose pictures are fitted into the preview", "lavfi:testsrc2=size=322x242:rate=25:duration=1",
         "recording stopped: the camera ended; ", true},
        {"no camera", "none", "nothing recorded: no picture from the camera", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(videos, ec);
        useDriver(c.camera);
        parent = makeTopLevel(10, 10, 800, 600);
        CVedioModule m;
        m.Create(parent);
        m.StartPreview();
        StderrFile err(top / "err.txt");
        ASSERT_EQ(m.StartRecording(), TRUE);
        ASSERT_TRUE(pumpUntil([&] { return !m.IsRecording(); })) << "the recording goes on after the camera ended";
        const std::string said = err.text();
        EXPECT_NE(said.find(c.words), std::string::npos) << said;
        EXPECT_FALSE(plat::DeviceStatus::instance().snapshot().recording.on);
        const std::vector<fs::path> files = FilesIn(videos / "Pelmora");
        ASSERT_EQ(files.size(), c.file ? 1u : 0u) << said;
        if (c.file) {
            const Probe p = ProbeFile(files[0]);
            EXPECT_GT(p.frames, 0);
            EXPECT_EQ(p.frames, static_cast<long>(m.RecordedSoFar().frames));
            int status = -1;
            EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -xerror -i '" + files[0].string() + "' -f null - 2>&1",
                                 &status),
                      "");
        }
        DestroyWindow(parent);
    }
}

// The simulated camera's pictures come as 24-bit bytes: the window hands
// them on as they are, and the recording is the picture shown.
TEST_F(Recording, TheSimulatedCamerasPicturesAreRecordedAsShown) {
    const fs::path state = top / "mount.state";
    ASSERT_TRUE(plat::writeMountState(state.string(), plat::MountState{}));
    useDriver("sim:" + state.string());
    parent = makeTopLevel(10, 10, 800, 600);
    CVedioModule m;
    ASSERT_EQ(m.Create(parent), 2);
    m.StartPreview();
    ASSERT_TRUE(pumpUntil([&] { return shows(m); }));
    VIDEOHDR hdr{};
    ASSERT_TRUE(SendMessageA(m.m_hWndCapture, WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)));
    // The scene stands still while the head does: every picture is this one.
    const std::vector<std::uint8_t> shown(hdr.lpData, hdr.lpData + hdr.dwBufferLength);
    ASSERT_EQ(shown.size(), plat::DibImageBytes24(640, 480));
    const std::string said = recordFrames(m, 5);
    EXPECT_NE(said.find("recording saved: "), std::string::npos) << said;
    const std::vector<fs::path> files = FilesIn(videos / "Pelmora");
    ASSERT_EQ(files.size(), 1u) << said;
    const fs::path raw = top / "shown.bgr";
    {
        std::ofstream out(raw, std::ios::binary);
        // Top row first, as rawvideo takes it.
        for (int y = 479; y >= 0; --y) out.write(reinterpret_cast<const char*>(shown.data()) + y * 1920, 1920);
    }
    int status = -1;
    const std::string psnr =
        RunCommand("ffmpeg -nostdin -v info -i '" + files[0].string() + "' -f rawvideo -pix_fmt bgr24 -s 640x480 -i '" +
                       raw.string() + "' -lavfi '[0:v][1:v]psnr' -frames:v 1 -f null - 2>&1",
                   &status);
    const std::size_t at = psnr.find("average:");
    ASSERT_NE(at, std::string::npos) << psnr;
    EXPECT_GE(std::atof(psnr.c_str() + at + 8), 30.0) << psnr.substr(at, 80);
    DestroyWindow(parent);
}

}  // namespace
