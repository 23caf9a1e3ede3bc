// BMP snapshots of frames: the header's bytes, replacement of an existing
// file, frames from a lavfi driver read back by ImageMagick, a full disk,
// paths that cannot be opened (a missing folder, a directory, a read-only
// folder or file, a file where a folder should be) and the inputs that must
// write nothing.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/unit/support/CaptureTestSupport.h"
#include "tests/unit/support/CommandSupport.h"
#include "tests/unit/support/FilePermissionSupport.h"
#include "framework/CFileException.h"
#include "video/VedioModule.h"
#include "tests/unit/support/StderrCapture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::uint32_t Le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

using testsupport::RunCommand;

int OpenDescriptorsOf(const std::string& target) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == target) ++n;
    }
    return n;
}

// The snapshot taken inside the frame callback, where the header is valid.
struct Snapshot {
    CVedioModule* module = nullptr;
    std::string path;
    bool taken = false;
    BOOL result = FALSE;
    std::string frame;
};
Snapshot* g_snapshot = nullptr;

LRESULT SnapshotCallback(HWND, LPVIDEOHDR hdr) {
    if (g_snapshot && !g_snapshot->taken) {
        g_snapshot->result = g_snapshot->module->SaveBitmap(g_snapshot->path.c_str(), hdr);
        g_snapshot->frame.assign(reinterpret_cast<const char*>(hdr->lpData), hdr->dwBufferLength);
        g_snapshot->taken = true;
    }
    return TRUE;
}

class VideoSnapshotTest : public testsupport::CaptureScreenTest {
protected:
    void TearDown() override {
        g_snapshot = nullptr;
        CaptureScreenTest::TearDown();
    }
    testsupport::TempDir dir{"pelmora-snapshot"};
    const fs::path folder{dir.path()};
};

TEST_F(VideoSnapshotTest, AnEmptyBufferGivesTheHeaderAlone) {
    CVedioModule m;  // no capture window: the header states m_bmiIn
    BYTE none = 0;
    VIDEOHDR hdr{};
    hdr.lpData = &none;
    hdr.dwBufferLength = 0;
    hdr.dwBytesUsed = 1234;  // not the field that counts
    const fs::path path = folder / "empty.bmp";
    EXPECT_EQ(m.SaveBitmap(path.c_str(), &hdr), TRUE);
    const unsigned char expected[54] = {
        'B', 'M', 54, 0, 0,    0, 0, 0, 0,    0, 54, 0, 0, 0,         // file header
        40,  0,   0,  0, 0x80, 2, 0, 0, 0xE0, 1, 0,  0, 1, 0, 24, 0,  // size, 640, 480, planes, bits
        0,   0,   0,  0, 0,    0, 0, 0,                               // BI_RGB, biSizeImage 0
        0,   0,   0,  0, 0,    0, 0, 0, 0,    0, 0,  0, 0, 0, 0,  0};
    const std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 54u);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 54), 0);
}

TEST_F(VideoSnapshotTest, AnExistingFileIsReplacedAlsoWhenALaterWriteFails) {
    CVedioModule m;
    const fs::path path = folder / "old.bmp";
    std::string data(1000, 'D');
    VIDEOHDR hdr{};
    hdr.lpData = reinterpret_cast<BYTE*>(data.data());

    WriteFile(path, std::string(5000, 'X'));
    hdr.dwBufferLength = 16;
    EXPECT_EQ(m.SaveBitmap(path.c_str(), &hdr), TRUE);
    std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 70u);
    EXPECT_EQ(Le32(bytes, 2), 70u);
    EXPECT_EQ(Le32(bytes, 34), 16u);
    EXPECT_EQ(bytes.substr(54), std::string(16, 'D'));

    // A file-size limit of 60 bytes makes the data write fail part-way.
    WriteFile(path, std::string(5000, 'X'));
    hdr.dwBufferLength = 1000;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 60;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const BOOL result = m.SaveBitmap(path.c_str(), &hdr);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(result, FALSE);
    bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bytes, 2), 1054u);
    EXPECT_EQ(bytes.substr(54), std::string(6, 'D'));
}

// The header states what the driver delivers: the 640 x 480 the module asks
// for, a camera of another size fitted into it.
TEST_F(VideoSnapshotTest, AFrameFromTheDriverIsReadBackByImageMagick) {
    struct Case {
        int cameraWidth, cameraHeight;
        int width, height;
    } cases[] = {{640, 480, 640, 480}, {320, 240, 640, 480}, {1280, 720, 640, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cameraWidth << "x" << c.cameraHeight);
        useDriver("lavfi:testsrc2=size=" + std::to_string(c.cameraWidth) + "x" + std::to_string(c.cameraHeight) +
                  ":rate=40");
        HWND parent = makeTopLevel(10, 10, 800, 600);
        CVedioModule m;
        testsupport::CaptureStderr();
        const int created = m.Create(parent);
        const std::string errors = testsupport::CapturedStderr();
        ASSERT_EQ(created, 2) << errors;
        Snapshot shot;
        shot.module = &m;
        shot.path = (folder / ("frame" + std::to_string(c.cameraWidth) + ".bmp")).string();
        g_snapshot = &shot;
        // This callback reads the bytes of the frame it is handed, which the
        // module itself wants only while it records.
        SendMessageA(m.m_hWndCapture, WM_CAP_SET_FRAME_BYTES, TRUE, 0);
        SendMessageA(m.m_hWndCapture, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&SnapshotCallback));
        SendMessageA(m.m_hWndCapture, WM_CAP_SET_PREVIEW, TRUE, 0);
        ASSERT_TRUE(pumpUntil([&] { return shot.taken; }));
        SendMessageA(m.m_hWndCapture, WM_CAP_SET_PREVIEW, FALSE, 0);
        g_snapshot = nullptr;

        EXPECT_EQ(shot.result, TRUE);
        const std::size_t frameBytes = static_cast<std::size_t>(c.width) * c.height * 3;
        ASSERT_EQ(shot.frame.size(), frameBytes);
        const std::string file = ReadFile(shot.path);
        ASSERT_EQ(file.size(), 54 + frameBytes);
        EXPECT_EQ(Le32(file, 2), 54 + frameBytes);
        EXPECT_EQ(Le32(file, 34), frameBytes);
        EXPECT_EQ(file.substr(54), shot.frame);

        int status = -1;
        const std::string size = RunCommand("identify -format '%w %h' '" + shot.path + "'", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(size, std::to_string(c.width) + " " + std::to_string(c.height));
        // ImageMagick's pixels, top row first in RGB, against the frame's
        // bottom-up BGR rows.
        const std::string rgb = RunCommand("convert '" + shot.path + "' -depth 8 rgb:-", &status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(rgb.size(), frameBytes);
        const std::size_t stride = static_cast<std::size_t>(c.width) * 3;
        std::size_t wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const char* want = shot.frame.data() + (c.height - 1 - y) * stride + x * 3;
                const char* got = rgb.data() + y * stride + x * 3;
                wrong += got[0] != want[2] || got[1] != want[1] || got[2] != want[0];
            }
        EXPECT_EQ(wrong, 0u);
        DestroyWindow(parent);
    }
}

TEST_F(VideoSnapshotTest, AFullDiskGivesFalseAndTheFileIsClosed) {
    CVedioModule m;
    std::vector<BYTE> data(4096, 0x55);
    VIDEOHDR hdr{};
    hdr.lpData = data.data();
    hdr.dwBufferLength = static_cast<DWORD>(data.size());
    const int before = OpenDescriptorsOf("/dev/full");
    EXPECT_EQ(m.SaveBitmap("/dev/full", &hdr), FALSE);
    EXPECT_EQ(OpenDescriptorsOf("/dev/full"), before);
}

// Paths whose file cannot be opened: the file error reaches the caller with
// its cause, nothing is created and what stood there is left as it was.
TEST_F(VideoSnapshotTest, PathsThatCannotBeOpenedRaiseTheFileErrorAndWriteNothing) {
    CVedioModule m;
    BYTE data[16] = {};
    VIDEOHDR hdr{};
    hdr.lpData = data;
    hdr.dwBufferLength = sizeof data;

    // A directory standing where the file should go, with content to keep.
    const fs::path directory = folder / "snap.bmp";
    fs::create_directory(directory);
    WriteFile(directory / "inside", "kept");
    // A folder nobody but root may write into, entered by the "nobody" user
    // below: root passes over permission bits.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const fs::path readOnly = folder / "read-only";
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // An earlier snapshot nobody may overwrite.
    const fs::path readOnlyFile = folder / "read-only.bmp";
    WriteFile(readOnlyFile, "old picture");
    fs::permissions(readOnlyFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // A file where the path wants a folder.
    const fs::path plain = folder / "plain";
    WriteFile(plain, "plain");

    struct Case {
        const char* name;
        fs::path path;
        int cause;
        bool asNobody;
    } cases[] = {
        {"missing folder", folder / "missing" / "snap.bmp", CFileException::badPath, false},
        {"path of a directory", directory, CFileException::accessDenied, false},
        {"read-only folder", readOnly / "snap.bmp", CFileException::accessDenied, true},
        {"read-only file", readOnlyFile, CFileException::accessDenied, true},
        {"file in the place of a folder", plain / "snap.bmp", CFileException::badPath, false},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file-system uid is this thread's own: the rest of the process
        // stays root, and the thread takes root back afterwards.
        testsupport::NobodyForFiles nobody(c.asNobody);
        if (c.asNobody && !nobody.refusedIn(readOnly.string())) {
            skipped += std::string(c.name) + ": " + nobody.why() + "; ";
            continue;
        }
        bool raised = false;
        try {
            m.SaveBitmap(c.path.c_str(), &hdr);
        } catch (const CFileException& e) {
            raised = true;
            EXPECT_EQ(e.m_cause, c.cause) << CFileException::CauseName(e.m_cause);
        }
        EXPECT_TRUE(raised) << "no file error";
    }
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_EQ(ReadFile(directory / "inside"), "kept");
    EXPECT_TRUE(fs::is_empty(readOnly));
    EXPECT_EQ(ReadFile(readOnlyFile), "old picture");
    EXPECT_EQ(ReadFile(plain), "plain");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"plain", "read-only", "read-only.bmp", "snap.bmp"}));
    fs::permissions(readOnly, fs::perms::owner_all);
    if (!skipped.empty()) GTEST_SKIP() << "not tested: " << skipped;
}

// Refused before the file is opened: an existing file keeps its content.
TEST_F(VideoSnapshotTest, InputsThatCannotBeWrittenGiveFalseAndTouchNoFile) {
    BYTE data[16] = {};
    VIDEOHDR nullData{};
    nullData.dwBufferLength = 10;
    VIDEOHDR tooLong{};  // 54 + L is 2^32
    tooLong.lpData = data;
    tooLong.dwBufferLength = 0xFFFFFFFFu - 53u;
    struct Case {
        const char* name;
        const VIDEOHDR* hdr;
    } cases[] = {{"null header", nullptr}, {"null data", &nullData}, {"file size beyond 32 bits", &tooLong}};
    CVedioModule m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path kept = folder / "kept.bmp";
        WriteFile(kept, "old content");
        EXPECT_EQ(m.SaveBitmap(kept.c_str(), c.hdr), FALSE);
        EXPECT_EQ(ReadFile(kept), "old content");
        const fs::path fresh = folder / "fresh.bmp";
        EXPECT_EQ(m.SaveBitmap(fresh.c_str(), c.hdr), FALSE);
        EXPECT_FALSE(fs::exists(fresh));
    }
}

}  // namespace
