// The "M263" codec through the installable-codec calls: handles, answers,
// refusals, a picture round trip, and a stream the ffmpeg tools must read.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/CommandSupport.h"
#include "tests/unit/support/WindowTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Dib24Header.h"
#include "platform/Platform.h"
#include "platform/codec/Codec.h"

namespace {

// The width is divisible by 4, so a 24-bit row of 640 x 3 = 1920 bytes already ends on the 4-byte
// boundary that a DIB demands. Another width here must keep that, or BottomUp and the byte counts
// below would miss the row padding.
constexpr int kW = 640;
constexpr int kH = 480;
// One whole 24-bit picture: 640 x 480 x 3 = 921600 bytes. The cast comes first so that the product
// is worked out in std::size_t.
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kW) * kH * 3;

// The video module's two format records: note biSizeImage 230400 on the
// picture side, a quarter of what 640 x 480 x 24 bits needs.
struct Formats {
    BITMAPINFO in{};
    BITMAPINFO out{};
    // Both records grow from one header, so their sizes agree from the start. The copy into out
    // has to come after in is filled and before out gets its own compression code and size. Tests
    // that need a mismatch change one header afterwards.
    Formats(LONG w = kW, LONG h = kH) {
        in.bmiHeader = testsupport::Dib24Header(w, h);
        in.bmiHeader.biSizeImage = 230400;
        in.bmiColors[0] = RGBQUAD{204, 204, 204, 204};
        out = in;
        out.bmiHeader.biCompression = FOURCC_M263;
        out.bmiHeader.biSizeImage = 8192;
    }
    // A codec message carries its two formats as addresses cast to integers, so the Formats object
    // must outlive the ICSendMessage call. Compressor messages take the picture first and the
    // compressed format second; decompressor messages take them the other way round.
    DWORD_PTR inArg() const { return reinterpret_cast<DWORD_PTR>(&in); }
    DWORD_PTR outArg() const { return reinterpret_cast<DWORD_PTR>(&out); }
};

using testsupport::RunCommand;

// Frames of the lavfi testsrc2 pattern (gradients, moving shapes, text),
// top row first, as the ffmpeg tool writes them.
std::vector<std::string> TestFrames(int count, int w = kW, int h = kH) {
    // The answer is binary: bgr24 pictures back to back, with no header between them. Nothing but
    // picture bytes may reach standard output, or the cutting below would be shifted for the rest
    // of the run.
    const std::string raw =
        RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                   ":rate=40 -frames:v " + std::to_string(count) + " -f rawvideo -pix_fmt bgr24 -");
    const std::size_t bytes = static_cast<std::size_t>(w) * h * 3;
    std::vector<std::string> frames;
    // Takes whole pictures only. A cut-off tail is left out and empty output gives an empty list,
    // so callers check the number of frames before they index them.
    for (std::size_t at = 0; at + bytes <= raw.size(); at += bytes) frames.push_back(raw.substr(at, bytes));
    return frames;
}

// Top-down rows to a bottom-up DIB (rows of a multiple-of-4 width need no fill).
std::vector<std::uint8_t> BottomUp(const std::string& topDown, int w, int h) {
    const std::size_t stride = static_cast<std::size_t>(w) * 3;
    std::vector<std::uint8_t> dib(stride * h);
    // Row y goes to row h - 1 - y: with h = 480 the top row lands in row 479, at byte 1920 x 479 =
    // 919680. The function relies on topDown holding at least stride x h bytes.
    for (int y = 0; y < h; ++y) std::memcpy(dib.data() + stride * (h - 1 - y), topDown.data() + stride * y, stride);
    return dib;
}

// Peak signal-to-noise ratio in decibels: the peak value 255 squared over the mean squared
// difference of the n bytes. A higher figure means closer pictures. A mean squared difference of
// 65.025 gives 65025 / 65.025 = 1000, which is exactly 30 dB, the bar most often set below.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Equal buffers would lead to a division by zero in the next line. The 99.0 returned instead
    // lies above the thresholds the tests compare with, so a perfect copy passes.
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// Owns one codec handle and closes it when the scope ends. A failed ASSERT returns from the test
// at once, so tests with several handles need this to leave none open. Copies are forbidden
// because two owners would close the same handle twice.
class Handle {
public:
    Handle() = default;
    explicit Handle(UINT mode) { open(mode); }
    ~Handle() {
        if (m_hic) ICClose(m_hic);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Meant for an object that holds no handle yet, since the old value is overwritten and not
    // closed. A refused opening stores null, which the destructor skips and which callers can
    // check through get().
    void open(UINT mode) { m_hic = ICOpen(ICTYPE_VIDEO, FOURCC_M263, mode); }
    HIC get() const { return m_hic; }

private:
    HIC m_hic = nullptr;
};

// The starting values are ones that a good frame does not give: an error answer, and flags that
// are neither 0 nor AVIIF_KEYFRAME. A codec that leaves the flags unwritten therefore fails the
// flag checks instead of passing by chance.
struct Compressed {
    LRESULT answer = ICERR_ERROR;
    std::vector<std::uint8_t> bytes;
    DWORD flags = 0xDEAD;
};

// Sends one picture through ICM_COMPRESS. maxSize is the positive ICM_COMPRESS_GET_SIZE answer for
// the same formats and becomes the size of the output buffer; want carries the request, such as
// ICCOMPRESS_KEYFRAME. The handle must have been through ICM_COMPRESS_BEGIN, otherwise the answer
// is an error and bytes stays empty.
Compressed CompressFrame(HIC hic, Formats& f, const std::vector<std::uint8_t>& dib, LRESULT maxSize, DWORD want = 0) {
    Compressed c;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(maxSize));
    // The codec works on copies of the headers because it reports the frame's length in the output
    // header's biSizeImage. The caller's Formats thus stays unchanged and can be used for the next
    // frame.
    BITMAPINFOHEADER outHeader = f.out.bmiHeader;
    BITMAPINFOHEADER inHeader = f.in.bmiHeader;
    ICCOMPRESS ic{};
    ic.dwFlags = want;
    ic.lpbiOutput = &outHeader;
    ic.lpOutput = buf.data();
    ic.lpbiInput = &inHeader;
    ic.lpInput = const_cast<std::uint8_t*>(dib.data());
    ic.lpdwFlags = &c.flags;
    c.answer = ICSendMessage(hic, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&ic), sizeof ic);
    // The buffer has room for the largest frame, while biSizeImage says how much of it this frame
    // filled. That figure counts only after a good answer, so the copy is made behind the check.
    if (c.answer == ICERR_OK) c.bytes.assign(buf.begin(), buf.begin() + outHeader.biSizeImage);
    return c;
}

// Decodes one frame into a picture that the caller provides and has already sized. Because the
// buffer comes from outside, a test can fill it with a known byte first and see afterwards whether
// a refused frame touched it.
LRESULT DecompressFrame(HIC hic, Formats& f, const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& dib) {
    BITMAPINFOHEADER inHeader = f.out.bmiHeader;
    // Tells the decoder how many input bytes are valid. The figure that Formats puts there belongs
    // to no particular frame, so it is replaced by the true length for each call.
    inHeader.biSizeImage = static_cast<DWORD>(bytes.size());
    BITMAPINFOHEADER outHeader = f.in.bmiHeader;
    ICDECOMPRESS id{};
    id.lpbiInput = &inHeader;
    id.lpInput = const_cast<std::uint8_t*>(bytes.data());
    id.lpbiOutput = &outHeader;
    id.lpOutput = dib.data();
    return ICSendMessage(hic, ICM_DECOMPRESS, reinterpret_cast<DWORD_PTR>(&id), sizeof id);
}

// The codecs come with the platform's start-up.
class CodecService : public testsupport::MemoryScreenTest {};
using CodecOpen = CodecService;
using CodecHandle = CodecService;
using CodecFormats = CodecService;
using CodecThreads = CodecService;

// Gives each test a compressor and a decompressor that have both begun on the same 640 x 480
// formats, together with the size of the output buffer. Frames after the first may build on
// earlier ones, so a test feeds dec in the order in which enc produced them.
class CodecPipeline : public CodecService {
protected:
    void SetUp() override {
        CodecService::SetUp();
        // An ASSERT that fails inside the base set-up returns from that function only. Without
        // this check the codecs would be opened although the platform did not come up.
        if (HasFatalFailure()) return;
        enc.open(ICMODE_COMPRESS);
        dec.open(ICMODE_DECOMPRESS);
        ASSERT_NE(enc.get(), nullptr);
        ASSERT_NE(dec.get(), nullptr);
        // The size is asked before BEGIN on purpose: it depends on the formats alone, and a caller
        // needs it to allocate the buffer before the first frame.
        maxSize = ICSendMessage(enc.get(), ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg());
        ASSERT_GT(maxSize, 0);
        ASSERT_EQ(ICSendMessage(enc.get(), ICM_COMPRESS_BEGIN, f.inArg(), f.outArg()), ICERR_OK);
        // Here the compressed format is the input, so the two arguments change places against the
        // call above.
        ASSERT_EQ(ICSendMessage(dec.get(), ICM_DECOMPRESS_BEGIN, f.outArg(), f.inArg()), ICERR_OK);
    }
    Formats f;
    Handle enc;
    Handle dec;
    LRESULT maxSize = 0;
};

// ---- opening and handles ----------------------------------------------------------

TEST(CodecStart, NoCodecBeforeThePlatformStarts) {
    // An earlier test in the same process may have left the platform running. This test has no
    // fixture, so nothing starts it again before the open below.
    plat::Stop();
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS), nullptr);
}

TEST_F(CodecService, StopClosesEveryHandleAndStartInstallsAgain) {
    Formats f;
    // A plain HIC and not a Handle, because plat::Stop closes it and the test then looks at what
    // the old value answers.
    HIC enc = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS);
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(ICSendMessage(enc, ICM_COMPRESS_BEGIN, f.inArg(), f.outArg()), ICERR_OK);
    // Left open and begun: Stop ends the work and frees it (the leak checker
    // of the sanitizer build sees to the freeing).
    plat::Stop();
    EXPECT_EQ(ICSendMessage(enc, ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg()), ICERR_BADHANDLE);
    EXPECT_EQ(ICClose(enc), ICERR_BADHANDLE);
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS), nullptr);

    // Runs the fixture's own set-up a second time to bring the platform and its codecs back.
    MemoryScreenTest::SetUp();
    HIC again = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS);
    ASSERT_NE(again, nullptr);
    // The new handle must differ in value from the one that Stop closed. Otherwise a caller that
    // had kept the old value would suddenly steer a codec it never opened.
    EXPECT_NE(again, enc);
    EXPECT_EQ(ICSendMessage(enc, ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg()), ICERR_BADHANDLE);
    EXPECT_EQ(ICClose(again), ICERR_OK);
}

TEST_F(CodecOpen, MatchesTypeHandlerAndMode) {
    struct Case {
        FOURCC type;
        FOURCC handler;
        UINT mode;
        bool opens;
    };
    // The fourth row shows that the type and the handler are matched without regard to letter
    // case. Each refused row differs from an accepted one in a single column, so a failure points
    // straight at the type, the handler or the mode.
    const Case cases[] = {
        {ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS, true},
        {ICTYPE_VIDEO, FOURCC_M263, ICMODE_DECOMPRESS, true},
        {ICTYPE_VIDEO, FOURCC_M263, ICMODE_FASTDECOMPRESS, true},
        {mmioFOURCC('V', 'I', 'D', 'C'), mmioFOURCC('m', '2', '6', '3'), ICMODE_COMPRESS, true},
        {ICTYPE_VIDEO, mmioFOURCC('X', 'V', 'I', 'D'), ICMODE_COMPRESS, false},
        {mmioFOURCC('a', 'u', 'd', 'c'), FOURCC_M263, ICMODE_COMPRESS, false},
        {ICTYPE_VIDEO, FOURCC_M263, 0, false},
        {ICTYPE_VIDEO, FOURCC_M263, 4, false},  // query-only handles are not served
    };
    for (const Case& c : cases) {
        HIC h = ICOpen(c.type, c.handler, c.mode);
        EXPECT_EQ(h != nullptr, c.opens) << std::hex << c.type << " " << c.handler << " mode " << c.mode;
        if (h) {
            EXPECT_EQ(ICClose(h), ICERR_OK);
        }
    }
}

TEST_F(CodecOpen, EveryOpenGivesAFreshHandle) {
    HIC a = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS);
    HIC b = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ASSERT_EQ(ICClose(a), ICERR_OK);
    // Opened after a was closed, which is the moment when a table that reuses free places would
    // give the old value out again. A stale copy of a would then reach another caller's codec.
    HIC c = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS);
    EXPECT_NE(c, a) << "a closed handle's value came back";
    Formats f;
    EXPECT_GT(ICSendMessage(b, ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg()), 0) << "closing one handle hurt another";
    EXPECT_EQ(ICClose(b), ICERR_OK);
    EXPECT_EQ(ICClose(c), ICERR_OK);
}

TEST_F(CodecHandle, ErrorAnswers) {
    Formats f;
    HIC closed = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS);
    ASSERT_NE(closed, nullptr);
    // The handle is closed with its work begun and not ended, so the rows on it also cover closing
    // in the middle of a stream.
    ASSERT_EQ(ICSendMessage(closed, ICM_COMPRESS_BEGIN, f.inArg(), f.outArg()), ICERR_OK);
    ASSERT_EQ(ICClose(closed), ICERR_OK);
    Handle enc(ICMODE_COMPRESS);
    Handle dec(ICMODE_DECOMPRESS);
    // A value made up by the test and not given by ICOpen. It has to be refused by looking it up,
    // since it points at nothing that could be read.
    const HIC never = reinterpret_cast<HIC>(static_cast<std::uintptr_t>(0x1234));
    // The records stay all zero: the rows that use them are refused for their length, for a
    // missing address or for the missing BEGIN, before the fields would count.
    ICCOMPRESS ic{};
    ICDECOMPRESS id{};
    const auto icArg = reinterpret_cast<DWORD_PTR>(&ic);
    const auto idArg = reinterpret_cast<DWORD_PTR>(&id);

    struct Case {
        const char* what;
        HIC hic;
        UINT msg;
        DWORD_PTR first;
        DWORD_PTR second;
        LRESULT answer;
    };
    // The rows also fix the order of the checks. A full record before BEGIN gives ICERR_ERROR, but
    // a record one byte short on the same handle gives ICERR_BADPARAM, so the record is judged
    // before the state. END without BEGIN is no error, which lets a caller clean up without
    // keeping track.
    const Case cases[] = {
        {"null handle", nullptr, ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg(), ICERR_BADHANDLE},
        {"never-made handle", never, ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg(), ICERR_BADHANDLE},
        {"closed handle", closed, ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg(), ICERR_BADHANDLE},
        {"closed handle, end", closed, ICM_COMPRESS_END, 0, 0, ICERR_BADHANDLE},
        {"unknown message", enc.get(), ICM_USER + 99, 0, 0, ICERR_UNSUPPORTED},
        {"window message", enc.get(), WM_PAINT, 0, 0, ICERR_UNSUPPORTED},
        {"compress on a decompressor", dec.get(), ICM_COMPRESS_BEGIN, f.inArg(), f.outArg(), ICERR_UNSUPPORTED},
        {"size on a decompressor", dec.get(), ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg(), ICERR_UNSUPPORTED},
        {"decompress on a compressor", enc.get(), ICM_DECOMPRESS_BEGIN, f.outArg(), f.inArg(), ICERR_UNSUPPORTED},
        {"frame before begin", enc.get(), ICM_COMPRESS, icArg, sizeof ic, ICERR_ERROR},
        {"decode before begin", dec.get(), ICM_DECOMPRESS, idArg, sizeof id, ICERR_ERROR},
        {"short record", enc.get(), ICM_COMPRESS, icArg, sizeof ic - 1, ICERR_BADPARAM},
        {"no record", dec.get(), ICM_DECOMPRESS, 0, sizeof id, ICERR_BADPARAM},
        {"null formats", enc.get(), ICM_COMPRESS_BEGIN, 0, 0, ICERR_BADPARAM},
        {"end without begin", enc.get(), ICM_COMPRESS_END, 0, 0, ICERR_OK},
        {"decompress end without begin", dec.get(), ICM_DECOMPRESS_END, 0, 0, ICERR_OK},
    };
    // The rows share enc and dec and run in order. The refused BEGIN with null formats must leave
    // enc as it was, because the END row after it counts as one without a BEGIN.
    for (const Case& c : cases) EXPECT_EQ(ICSendMessage(c.hic, c.msg, c.first, c.second), c.answer) << c.what;
    EXPECT_EQ(ICClose(closed), ICERR_BADHANDLE);
    EXPECT_EQ(ICClose(never), ICERR_BADHANDLE);
    EXPECT_EQ(ICClose(nullptr), ICERR_BADHANDLE);
}

// ---- formats -----------------------------------------------------------------------

TEST_F(CodecFormats, BeginAcceptsOrRefuses) {
    struct Case {
        const char* what;
        // Edits a fresh pair of headers for one row. Rows about the size itself change both
        // headers alike, so that the size is refused for its own sake and not because the two
        // records differ.
        void (*change)(BITMAPINFOHEADER& picture, BITMAPINFOHEADER& compressed);
        LRESULT answer;
    };
    const Case cases[] = {
        {"the module's records", [](BITMAPINFOHEADER&, BITMAPINFOHEADER&) {}, ICERR_OK},
        {"320 x 240",
         [](BITMAPINFOHEADER& p, BITMAPINFOHEADER& c) {
             p.biWidth = c.biWidth = 320;
             p.biHeight = c.biHeight = 240;
         },
         ICERR_OK},
        {"lower-case fourcc",
         [](BITMAPINFOHEADER&, BITMAPINFOHEADER& c) { c.biCompression = mmioFOURCC('m', '2', '6', '3'); }, ICERR_OK},
        {"honest image size", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER&) { p.biSizeImage = 921600; }, ICERR_OK},
        {"width not a multiple of 4", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER& c) { p.biWidth = c.biWidth = 642; },
         ICERR_BADIMAGESIZE},
        {"too wide", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER& c) { p.biWidth = c.biWidth = 4096; },
         ICERR_BADIMAGESIZE},
        {"too tall", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER& c) { p.biHeight = c.biHeight = 1200; },
         ICERR_BADIMAGESIZE},
        {"zero width", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER& c) { p.biWidth = c.biWidth = 0; }, ICERR_BADIMAGESIZE},
        {"top-down picture", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER&) { p.biHeight = -480; }, ICERR_BADFORMAT},
        {"32 bits", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER&) { p.biBitCount = 32; }, ICERR_BADBITDEPTH},
        {"16 bits", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER&) { p.biBitCount = 16; }, ICERR_BADBITDEPTH},
        {"8 bits", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER&) { p.biBitCount = 8; }, ICERR_BADBITDEPTH},
        {"compressed picture", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER&) { p.biCompression = BI_RLE8; },
         ICERR_BADFORMAT},
        {"other fourcc",
         [](BITMAPINFOHEADER&, BITMAPINFOHEADER& c) { c.biCompression = mmioFOURCC('X', 'V', 'I', 'D'); },
         ICERR_BADFORMAT},
        {"plain RGB as compressed", [](BITMAPINFOHEADER&, BITMAPINFOHEADER& c) { c.biCompression = BI_RGB; },
         ICERR_BADFORMAT},
        {"sizes differ",
         [](BITMAPINFOHEADER&, BITMAPINFOHEADER& c) {
             // Only the compressed side changes here; the picture stays 640 x 480. A size that is
             // fine by itself is still refused when the two records disagree.
             c.biWidth = 320;
             c.biHeight = 240;
         },
         ICERR_BADFORMAT},
        {"short header", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER&) { p.biSize = 12; }, ICERR_BADFORMAT},
        {"two planes", [](BITMAPINFOHEADER& p, BITMAPINFOHEADER&) { p.biPlanes = 2; }, ICERR_BADFORMAT},
    };
    // New formats and new handles for each row keep a refusal from influencing the next one.
    for (const Case& c : cases) {
        Formats f;
        c.change(f.in.bmiHeader, f.out.bmiHeader);
        Handle enc(ICMODE_COMPRESS);
        Handle dec(ICMODE_DECOMPRESS);
        // QUERY, both BEGIN messages and the size question must reach the same verdict. A caller
        // that asks QUERY first can then rely on BEGIN, and a format the compressor takes is one
        // the decompressor takes as well.
        EXPECT_EQ(ICSendMessage(enc.get(), ICM_COMPRESS_QUERY, f.inArg(), f.outArg()), c.answer) << c.what;
        EXPECT_EQ(ICSendMessage(enc.get(), ICM_COMPRESS_BEGIN, f.inArg(), f.outArg()), c.answer) << c.what;
        EXPECT_EQ(ICSendMessage(dec.get(), ICM_DECOMPRESS_BEGIN, f.outArg(), f.inArg()), c.answer) << c.what;
        // One number serves for two kinds of answer: a positive byte count for a good format, or
        // the error code itself, which is negative. Callers must check the sign before they
        // allocate.
        const LRESULT size = ICSendMessage(enc.get(), ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg());
        if (c.answer == ICERR_OK) {
            EXPECT_GT(size, 0) << c.what;
        } else {
            EXPECT_EQ(size, c.answer) << c.what;
        }
    }
}

TEST_F(CodecFormats, SizeFollowsThePictureNotItsStatedImageSize) {
    Handle enc(ICMODE_COMPRESS);
    Formats f;
    // The first answer is taken with the stated 230400, the second with 921600 on the picture side
    // and 0 on the compressed side. Both must be equal, since a size worked out from the header's
    // claim would be too small for a 640 x 480 picture.
    const LRESULT stated = ICSendMessage(enc.get(), ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg());
    f.in.bmiHeader.biSizeImage = 921600;
    f.out.bmiHeader.biSizeImage = 0;
    EXPECT_EQ(ICSendMessage(enc.get(), ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg()), stated);
    Formats small(320, 240);
    EXPECT_LT(ICSendMessage(enc.get(), ICM_COMPRESS_GET_SIZE, small.inArg(), small.outArg()), stated);
}

// Noise is the hardest picture to compress: every coefficient costs bits.
TEST_F(CodecPipeline, SizeAnswerHoldsTheLargestFrames) {
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> noise(kFrameBytes);
    std::size_t largest = 0;
    for (int i = 0; i < 4; ++i) {
        for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
        // Frame 0 starts the stream and frame 2 is a requested key frame, while frames 1 and 3
        // follow a picture of unrelated noise. The largest size is thus taken over both kinds of
        // frame.
        Compressed c = CompressFrame(enc.get(), f, noise, maxSize, i == 2 ? ICCOMPRESS_KEYFRAME : 0);
        ASSERT_EQ(c.answer, ICERR_OK) << "frame " << i;
        largest = std::max(largest, c.bytes.size());
    }
    // Guards the test itself: if the frames came out small, the comparison with maxSize would
    // prove little. The bar of 100000 bytes is about a ninth of the raw 921600.
    EXPECT_GT(largest, 100000u) << "noise compressed suspiciously well";
    EXPECT_LE(largest, static_cast<std::size_t>(maxSize));
}

// ---- pictures ------------------------------------------------------------------------

TEST_F(CodecPipeline, RoundTripKeepsThePicture) {
    const std::vector<std::string> frames = TestFrames(8);
    ASSERT_EQ(frames.size(), 8u) << "the ffmpeg tool made no test frames";
    // The filler makes a decoder that answers ICERR_OK without writing fail the comparison. The
    // same buffer then serves all eight frames, as a player would use it.
    std::vector<std::uint8_t> decoded(kFrameBytes, 0x55);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::vector<std::uint8_t> dib = BottomUp(frames[i], kW, kH);
        Compressed c = CompressFrame(enc.get(), f, dib, maxSize);
        ASSERT_EQ(c.answer, ICERR_OK) << "frame " << i;
        // A quarter of the raw picture is 230400 bytes.
        EXPECT_LT(c.bytes.size(), kFrameBytes / 4) << "frame " << i << " hardly compressed";
        // The first frame of a stream has to stand alone, so it carries the key flag without being
        // asked. The seven after it must not, or the codec would give away the gain from
        // predicting between frames.
        EXPECT_EQ(c.flags, i == 0 ? AVIIF_KEYFRAME : 0u) << "frame " << i;
        ASSERT_EQ(DecompressFrame(dec.get(), f, c.bytes, decoded), ICERR_OK) << "frame " << i;
        EXPECT_GE(Psnr(dib.data(), decoded.data(), kFrameBytes), 30.0) << "frame " << i;
    }
}

TEST_F(CodecPipeline, KeyFramesOnRequestOnScheduleAndAfterARestart) {
    const std::vector<std::string> frames = TestFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    const std::vector<std::uint8_t> a = BottomUp(frames[0], kW, kH);
    const std::vector<std::uint8_t> b = BottomUp(frames[1], kW, kH);
    // The schedule counts from the last key frame, the requested one included.
    const int kRequested = 5;
    std::vector<DWORD> flags;
    // Runs two frames past kRequested + M263_KEY_INTERVAL - 1, so that the scheduled key frame and
    // one ordinary frame after it are both seen.
    for (int i = 0; i < kRequested + M263_KEY_INTERVAL + 2; ++i) {
        // Switching between two pictures gives the codec a change to encode in each step.
        Compressed c = CompressFrame(enc.get(), f, i % 2 ? b : a, maxSize, i == kRequested ? ICCOMPRESS_KEYFRAME : 0);
        ASSERT_EQ(c.answer, ICERR_OK) << "frame " << i;
        flags.push_back(c.flags);
    }
    for (int i = 0; i < static_cast<int>(flags.size()); ++i) {
        // Key frames are due at 0, at 5 by request, and at 5 + M263_KEY_INTERVAL. A schedule still
        // counting from frame 0 would place one at M263_KEY_INTERVAL and miss the last of these.
        const bool key = i == 0 || i == kRequested || i == kRequested + M263_KEY_INTERVAL;
        EXPECT_EQ(flags[i], key ? AVIIF_KEYFRAME : 0u) << "frame " << i;
    }
    // A new BEGIN is a new stream: a decoder that starts there must be able to.
    ASSERT_EQ(ICSendMessage(enc.get(), ICM_COMPRESS_BEGIN, f.inArg(), f.outArg()), ICERR_OK);
    Compressed c = CompressFrame(enc.get(), f, a, maxSize);
    ASSERT_EQ(c.answer, ICERR_OK);
    EXPECT_EQ(c.flags, AVIIF_KEYFRAME);
    // This decoder has seen none of the earlier frames. It can give back the picture only if the
    // frame after the new BEGIN needs no predecessor, which the flag alone would not prove.
    Handle fresh(ICMODE_DECOMPRESS);
    ASSERT_EQ(ICSendMessage(fresh.get(), ICM_DECOMPRESS_BEGIN, f.outArg(), f.inArg()), ICERR_OK);
    std::vector<std::uint8_t> decoded(kFrameBytes);
    ASSERT_EQ(DecompressFrame(fresh.get(), f, c.bytes, decoded), ICERR_OK);
    EXPECT_GE(Psnr(a.data(), decoded.data(), kFrameBytes), 30.0);
}

TEST_F(CodecPipeline, EndStopsTheWorkUntilTheNextBegin) {
    const std::vector<std::uint8_t> black(kFrameBytes, 0);
    ASSERT_EQ(ICSendMessage(enc.get(), ICM_COMPRESS_END, 0, 0), ICERR_OK);
    // After END the handle is still open but answers as it did before its first BEGIN. The next
    // BEGIN needs no new handle.
    EXPECT_EQ(CompressFrame(enc.get(), f, black, maxSize).answer, ICERR_ERROR);
    ASSERT_EQ(ICSendMessage(enc.get(), ICM_COMPRESS_BEGIN, f.inArg(), f.outArg()), ICERR_OK);
    EXPECT_EQ(CompressFrame(enc.get(), f, black, maxSize).answer, ICERR_OK);
}

// A stream of another picture size must be refused, not written past the
// end of the caller's 640 x 480 picture.
TEST_F(CodecPipeline, DecoderRefusesAFrameOfAnotherSize) {
    Formats small(320, 240);
    Handle smallEnc(ICMODE_COMPRESS);
    const LRESULT smallMax = ICSendMessage(smallEnc.get(), ICM_COMPRESS_GET_SIZE, small.inArg(), small.outArg());
    ASSERT_GT(smallMax, 0);
    ASSERT_EQ(ICSendMessage(smallEnc.get(), ICM_COMPRESS_BEGIN, small.inArg(), small.outArg()), ICERR_OK);
    const std::vector<std::uint8_t> grey(320 * 240 * 3, 0x80);
    Compressed c = CompressFrame(smallEnc.get(), small, grey, smallMax);
    ASSERT_EQ(c.answer, ICERR_OK);
    std::vector<std::uint8_t> decoded(kFrameBytes, 0x55);
    // The headers passed with this frame still say 640 x 480, as f describes them. The other size
    // shows only in the frame's own bytes, so the decoder has to compare what it reads there with
    // what BEGIN agreed.
    EXPECT_EQ(DecompressFrame(dec.get(), f, c.bytes, decoded), ICERR_BADFORMAT);
    // Each byte must still be the filler: a refusal may not leave part of the small picture
    // behind.
    EXPECT_EQ(std::count(decoded.begin(), decoded.end(), 0x55), static_cast<std::ptrdiff_t>(kFrameBytes));
}

// Pictures whose width is no whole number of libswscale's blocks: the
// decoder fills the caller's picture, exactly that, and keeps it.
TEST_F(CodecService, ARoundTripAtSizesOfPartBlocksStaysInsideTheCallersPicture) {
    // Width in bytes of the marked strip before and after the picture, in which a stray write
    // shows.
    constexpr std::size_t kGuard = 256;
    struct Size {
        int w, h;
    };
    // The widths are multiples of 4, as the codec demands, but none is a multiple of 16: 424 = 26
    // x 16 + 8 and 20 = 16 + 4. The last size is hardly larger than one such block.
    for (const Size s : {Size{424, 240}, Size{636, 476}, Size{100, 36}, Size{20, 16}}) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        Formats sized(s.w, s.h);
        Handle encoder(ICMODE_COMPRESS);
        Handle decoder(ICMODE_DECOMPRESS);
        const LRESULT max = ICSendMessage(encoder.get(), ICM_COMPRESS_GET_SIZE, sized.inArg(), sized.outArg());
        ASSERT_GT(max, 0);
        ASSERT_EQ(ICSendMessage(encoder.get(), ICM_COMPRESS_BEGIN, sized.inArg(), sized.outArg()), ICERR_OK);
        ASSERT_EQ(ICSendMessage(decoder.get(), ICM_DECOMPRESS_BEGIN, sized.outArg(), sized.inArg()), ICERR_OK);
        const std::vector<std::string> frames = TestFrames(1, s.w, s.h);
        ASSERT_EQ(frames.size(), 1u);
        const std::vector<std::uint8_t> dib = BottomUp(frames[0], s.w, s.h);
        const Compressed c = CompressFrame(encoder.get(), sized, dib, max, ICCOMPRESS_KEYFRAME);
        ASSERT_EQ(c.answer, ICERR_OK);

        // The picture sits between two strips of 0xA5. For 20 x 16 that is 256 + 960 + 256 = 1472
        // bytes.
        std::vector<std::uint8_t> guarded(kGuard + dib.size() + kGuard, 0xA5);
        // The record is filled in by hand because DecompressFrame writes to the start of a vector,
        // and here the output has to begin kGuard bytes into one.
        BITMAPINFOHEADER inHeader = sized.out.bmiHeader;
        inHeader.biSizeImage = static_cast<DWORD>(c.bytes.size());
        BITMAPINFOHEADER outHeader = sized.in.bmiHeader;
        ICDECOMPRESS id{};
        id.lpbiInput = &inHeader;
        id.lpInput = const_cast<std::uint8_t*>(c.bytes.data());
        id.lpbiOutput = &outHeader;
        id.lpOutput = guarded.data() + kGuard;
        ASSERT_EQ(ICSendMessage(decoder.get(), ICM_DECOMPRESS, reinterpret_cast<DWORD_PTR>(&id), sizeof id), ICERR_OK);
        EXPECT_EQ(std::count(guarded.begin(), guarded.begin() + kGuard, 0xA5), static_cast<std::ptrdiff_t>(kGuard))
            << "written before the picture";
        EXPECT_EQ(std::count(guarded.end() - kGuard, guarded.end(), 0xA5), static_cast<std::ptrdiff_t>(kGuard))
            << "written past the picture";
        EXPECT_GE(Psnr(dib.data(), guarded.data() + kGuard, dib.size()), 25.0);
    }
}

TEST_F(CodecPipeline, DecoderRefusesBytesThatAreNoFrame) {
    std::vector<std::uint8_t> decoded(kFrameBytes, 0x55);
    // Plain letters and blanks hold no zero byte, while an H.263 picture start code opens with
    // sixteen zero bits. Nothing in this input can therefore pass for the start of a frame.
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'r', 'a', 'm', 'e'};
    // The error codes are negative, and the test leaves open which one is given. The filler is
    // counted at the end, which covers this refusal and the null frame together.
    EXPECT_LT(DecompressFrame(dec.get(), f, text, decoded), 0);
    // A null frame leaves the picture as it is.
    ICDECOMPRESS id{};
    BITMAPINFOHEADER inHeader = f.out.bmiHeader;
    BITMAPINFOHEADER outHeader = f.in.bmiHeader;
    // A null frame stands for "nothing changed" and brings no data, so lpInput stays null and must
    // not be read.
    id.dwFlags = ICDECOMPRESS_NULLFRAME;
    id.lpbiInput = &inHeader;
    id.lpbiOutput = &outHeader;
    id.lpOutput = decoded.data();
    EXPECT_EQ(ICSendMessage(dec.get(), ICM_DECOMPRESS, reinterpret_cast<DWORD_PTR>(&id), sizeof id), ICERR_OK);
    EXPECT_EQ(std::count(decoded.begin(), decoded.end(), 0x55), static_cast<std::ptrdiff_t>(kFrameBytes));
}

// The ffmpeg tools, not our own decoder, read what the codec writes: a raw
// H.263 stream of all frames, each the bytes of one ICM_COMPRESS answer.
TEST_F(CodecPipeline, StreamIsReadByTheFfmpegTools) {
    constexpr int kCount = 50;
    const std::vector<std::string> frames = TestFrames(kCount);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kCount));
    const testsupport::TempDir dir("pelmora-codec");
    const std::string path = dir / "stream.263";
    {
        // The inner block closes the file before ffprobe opens it; until then the last bytes may
        // still be in the stream's buffer.
        std::ofstream out(path, std::ios::binary);
        for (const std::string& frame : frames) {
            Compressed c = CompressFrame(enc.get(), f, BottomUp(frame, kW, kH), maxSize);
            ASSERT_EQ(c.answer, ICERR_OK);
            out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        }
        ASSERT_TRUE(out.good());
    }
    int status = -1;
    // The frames are counted by decoding them, not taken from a header, so the figure proves that
    // all fifty can be read. The csv form without a prefix gives one line to compare.
    const std::string probe = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                         "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                                             path + "'",
                                         &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(probe, "h263,640,480," + std::to_string(kCount) + "\n");

    // Decoded by the peer top row first: the picture must come out upright.
    const std::string decoded = RunCommand("ffmpeg -v error -xerror -vsync 0 -i '" + path +
                                               "' -f rawvideo -pix_fmt bgr24 - 2>" + (dir / "errors.txt"),
                                           &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(RunCommand("cat " + (dir / "errors.txt")), "") << "the decoder complained";
    // Fifty pictures in must be fifty pictures out: 921600 x 50 = 46080000 bytes. The loop below
    // relies on this to find frame i at kFrameBytes x i.
    ASSERT_EQ(decoded.size(), kFrameBytes * kCount);
    // Steps of 7 visit 0, 7 and so on up to 49, eight frames that include the first and the last.
    // Both sides are top row first, so they are compared without turning.
    for (int i = 0; i < kCount; i += 7) {
        const auto* theirs = reinterpret_cast<const std::uint8_t*>(decoded.data()) + kFrameBytes * i;
        EXPECT_GE(Psnr(reinterpret_cast<const std::uint8_t*>(frames[i].data()), theirs, kFrameBytes), 30.0)
            << "frame " << i;
    }

    // The peer encoding the same frames at the codec's stated settings must
    // spend about the same bytes: the settings are the ones in effect.
    {
        // Writes the untouched source frames, so that the peer starts from the same pixels and the
        // two streams differ by their encoders alone.
        std::ofstream raw(dir / "source.bgr", std::ios::binary);
        for (const std::string& frame : frames) raw.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    }
    const std::string peer = dir / "peer.263";
    // The settings come from the same M263_ constants that the codec states. If one of them
    // changes, the peer follows it and the comparison still means something.
    RunCommand("ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s 640x480 -r " + std::to_string(M263_FRAMES_PER_SECOND) +
                   " -i " + (dir / "source.bgr") + " -c:v h263p -q:v " + std::to_string(M263_QUANTISER) + " -g " +
                   std::to_string(M263_KEY_INTERVAL) + " -bf 0 -flags +aic -threads " + std::to_string(M263_THREADS) +
                   " -f h263 -y " + peer,
               &status);
    ASSERT_EQ(status, 0);
    // Opened at the end, the position is the length of the file.
    const double ours = static_cast<double>(std::ifstream(path, std::ios::binary | std::ios::ate).tellg());
    const double theirs = static_cast<double>(std::ifstream(peer, std::ios::binary | std::ios::ate).tellg());
    // Allows the codec to differ from the peer by five per cent either way. A quantiser or key
    // interval that was stated but not applied would shift the size of the stream.
    EXPECT_NEAR(ours / theirs, 1.0, 0.05) << ours << " bytes against the peer's " << theirs;
}

// Codecs on several threads at once, each with its own handles, while the
// table changes under them.
TEST_F(CodecThreads, HandlesWorkSideBySide) {
    // Made once before the threads start and only read by them, so it needs no lock.
    const std::vector<std::string> frames = TestFrames(3, 320, 240);
    ASSERT_EQ(frames.size(), 3u);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The captured references reach frames and good, which live until the joins below.
        // Formats, handles and pictures are made inside, so no thread touches another's codec.
        threads.emplace_back([&] {
            Formats f(320, 240);
            Handle enc(ICMODE_COMPRESS);
            Handle dec(ICMODE_DECOMPRESS);
            const LRESULT max = ICSendMessage(enc.get(), ICM_COMPRESS_GET_SIZE, f.inArg(), f.outArg());
            // A thread that meets a failure simply returns and is not counted. The count after the
            // joins turns that into one test failure in the main thread.
            if (max <= 0 || ICSendMessage(enc.get(), ICM_COMPRESS_BEGIN, f.inArg(), f.outArg()) != ICERR_OK ||
                ICSendMessage(dec.get(), ICM_DECOMPRESS_BEGIN, f.outArg(), f.inArg()) != ICERR_OK)
                return;
            std::vector<std::uint8_t> decoded(320 * 240 * 3);
            for (const std::string& frame : frames) {
                const std::vector<std::uint8_t> dib = BottomUp(frame, 320, 240);
                Compressed c = CompressFrame(enc.get(), f, dib, max);
                if (c.answer != ICERR_OK || DecompressFrame(dec.get(), f, c.bytes, decoded) != ICERR_OK) return;
                if (Psnr(dib.data(), decoded.data(), dib.size()) < 30.0) return;
                // Opening and closing a spare handle after each frame changes the table of handles
                // while the other threads are sending messages through theirs.
                HIC extra = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_DECOMPRESS);
                if (!extra || ICClose(extra) != ICERR_OK) return;
            }
            // Reached only after all three frames went through, so the count is the number of
            // threads without any failure.
            ++good;
        });
    }
    // The joins come before the count is read and before the captured locals go out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 4);
}

}  // namespace
