// The video module's codec set-up on the real "M263" codec, and the drawing
// of a picture beside the preview on the in-memory screen. The blocks the
// module takes are counted through the global-memory layer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/unit/support/CaptureTestSupport.h"
#include "platform/codec/Codec.h"
#include "video/VedioModule.h"

namespace {

constexpr std::size_t kDecodedBytes = 1000000;

HIC OpenM263(UINT mode) { return ICOpen(ICTYPE_VIDEO, FOURCC_M263, mode); }

std::size_t BlockSize(const void* p) { return GlobalSize(GlobalHandle(p)); }

bool AllZero(const BYTE* p, std::size_t n) {
    return std::all_of(p, p + n, [](BYTE b) { return b == 0; });
}

// One frame through the begun compressor into the module's compressed block.
LRESULT CompressInto(CVedioModule& m, std::vector<BYTE>& picture) {
    BITMAPINFOHEADER in = m.m_bmiIn.bmiHeader;
    BITMAPINFOHEADER out = m.m_bmiOut.bmiHeader;
    ICCOMPRESS ic{};
    ic.lpbiInput = &in;
    ic.lpInput = picture.data();
    ic.lpbiOutput = &out;
    ic.lpOutput = m.m_pCompressed;
    const LRESULT r = ICSendMessage(m.m_hicCompress, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&ic), sizeof ic);
    m.m_bmiOut.bmiHeader.biSizeImage = out.biSizeImage;
    return r;
}

class VideoCodecTest : public testsupport::CaptureScreenTest {
protected:
    // A window whose client area reaches past the decoded picture's area.
    HWND wideParent() { return makeTopLevel(0, 0, 1300, 500, WS_POPUP | WS_VISIBLE); }
};

TEST_F(VideoCodecTest, ANullHandleTouchesNothing) {
    struct Case {
        bool compress;
        bool decompress;
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "compress " << c.compress << " decompress " << c.decompress);
        const std::size_t before = plat::GlobalBlockCount();
        {
            CVedioModule m;
            m.m_nFrame = 77;
            if (c.compress) m.m_hicCompress = OpenM263(ICMODE_COMPRESS);
            if (c.decompress) m.m_hicDecompress = OpenM263(ICMODE_DECOMPRESS);
            EXPECT_EQ(m.InitCodec(), FALSE);
            EXPECT_EQ(plat::GlobalBlockCount(), before);
            EXPECT_EQ(m.m_pCompressed, nullptr);
            EXPECT_EQ(m.m_pDecoded, nullptr);
            EXPECT_EQ(m.m_nFrame, 77);
            // Nothing was begun on the handle that is there.
            if (c.compress) {
                std::vector<BYTE> picture(640 * 480 * 3);
                BITMAPINFOHEADER in = m.m_bmiIn.bmiHeader, out = m.m_bmiOut.bmiHeader;
                std::vector<BYTE> room(1 << 20);
                ICCOMPRESS ic{};
                ic.lpbiInput = &in;
                ic.lpInput = picture.data();
                ic.lpbiOutput = &out;
                ic.lpOutput = room.data();
                EXPECT_EQ(ICSendMessage(m.m_hicCompress, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&ic), sizeof ic),
                          ICERR_ERROR);
            }
        }
        EXPECT_EQ(plat::GlobalBlockCount(), before);
    }
}

TEST_F(VideoCodecTest, BothHandlesGiveZeroFilledBlocksAndBegunWorkThatEndsWithTheModule) {
    const std::size_t before = plat::GlobalBlockCount();
    HIC hicCompress = nullptr;
    HIC hicDecompress = nullptr;
    {
        CVedioModule m;
        m.m_nFrame = 77;
        m.m_hicCompress = hicCompress = OpenM263(ICMODE_COMPRESS);
        m.m_hicDecompress = hicDecompress = OpenM263(ICMODE_DECOMPRESS);
        ASSERT_NE(hicCompress, nullptr);
        ASSERT_NE(hicDecompress, nullptr);
        const LRESULT size = ICSendMessage(hicCompress, ICM_COMPRESS_GET_SIZE, reinterpret_cast<DWORD_PTR>(&m.m_bmiIn),
                                           reinterpret_cast<DWORD_PTR>(&m.m_bmiOut));
        ASSERT_GT(size, 0);

        ASSERT_EQ(m.InitCodec(), TRUE);
        EXPECT_EQ(plat::GlobalBlockCount(), before + 2);
        ASSERT_NE(m.m_pCompressed, nullptr);
        ASSERT_NE(m.m_pDecoded, nullptr);
        EXPECT_EQ(BlockSize(m.m_pCompressed), static_cast<std::size_t>(size));
        EXPECT_EQ(BlockSize(m.m_pDecoded), kDecodedBytes);
        EXPECT_TRUE(AllZero(m.m_pCompressed, static_cast<std::size_t>(size)));
        EXPECT_TRUE(AllZero(m.m_pDecoded, kDecodedBytes));
        EXPECT_EQ(m.m_nFrame, 0);

        // Both handles have begun: a frame goes through into the two blocks.
        std::vector<BYTE> picture(640 * 480 * 3);
        for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<BYTE>(i / 3 % 640 / 3);
        ASSERT_EQ(CompressInto(m, picture), ICERR_OK);
        BITMAPINFOHEADER in = m.m_bmiOut.bmiHeader, out = m.m_bmiIn.bmiHeader;
        ICDECOMPRESS id{};
        id.lpbiInput = &in;
        id.lpInput = m.m_pCompressed;
        id.lpbiOutput = &out;
        id.lpOutput = m.m_pDecoded;
        EXPECT_EQ(ICSendMessage(hicDecompress, ICM_DECOMPRESS, reinterpret_cast<DWORD_PTR>(&id), sizeof id), ICERR_OK);
        EXPECT_FALSE(AllZero(m.m_pDecoded, picture.size()));
    }
    // The module ended its work, closed its handles and gave back its blocks.
    EXPECT_EQ(plat::GlobalBlockCount(), before);
    EXPECT_EQ(ICSendMessage(hicCompress, ICM_COMPRESS_END, 0, 0), ICERR_BADHANDLE);
    EXPECT_EQ(ICSendMessage(hicDecompress, ICM_DECOMPRESS_END, 0, 0), ICERR_BADHANDLE);
}

TEST_F(VideoCodecTest, ARepeatedCallLeavesOnePairOfBlocksAndBeginsAfresh) {
    const std::size_t before = plat::GlobalBlockCount();
    CVedioModule m;
    m.m_hicCompress = OpenM263(ICMODE_COMPRESS);
    m.m_hicDecompress = OpenM263(ICMODE_DECOMPRESS);
    ASSERT_EQ(m.InitCodec(), TRUE);
    std::vector<BYTE> picture(640 * 480 * 3, 0x80);
    ASSERT_EQ(CompressInto(m, picture), ICERR_OK);
    m.m_nFrame = 5;
    for (int call = 0; call < 3; ++call) {
        ASSERT_EQ(m.InitCodec(), TRUE) << call;
        EXPECT_EQ(plat::GlobalBlockCount(), before + 2) << call;
        EXPECT_EQ(m.m_nFrame, 0);
        EXPECT_TRUE(AllZero(m.m_pDecoded, kDecodedBytes));
    }
    EXPECT_EQ(CompressInto(m, picture), ICERR_OK);
}

// A refused begin keeps the blocks, as the caller may still want them.
TEST_F(VideoCodecTest, ARefusedDecompressBeginReturnsFalseWithTheBlocksKept) {
    const std::size_t before = plat::GlobalBlockCount();
    {
        CVedioModule m;
        m.m_nFrame = 77;
        m.m_hicCompress = OpenM263(ICMODE_COMPRESS);
        // A compressor answers no decompress message.
        m.m_hicDecompress = OpenM263(ICMODE_COMPRESS);
        EXPECT_EQ(m.InitCodec(), FALSE);
        EXPECT_EQ(plat::GlobalBlockCount(), before + 2);
        EXPECT_NE(m.m_pCompressed, nullptr);
        EXPECT_NE(m.m_pDecoded, nullptr);
        EXPECT_EQ(m.m_nFrame, 0);
        // The compressor stays begun.
        std::vector<BYTE> picture(640 * 480 * 3);
        EXPECT_EQ(CompressInto(m, picture), ICERR_OK);
    }
    EXPECT_EQ(plat::GlobalBlockCount(), before);
}

// An error answer to the size request is negative; it must not become a
// block size.
TEST_F(VideoCodecTest, NoPositiveFrameSizeKeepsNoBlock) {
    enum class Fault { DecompressorAsCompressor, SixteenBitPicture, ClosedCompressor };
    for (Fault f : {Fault::DecompressorAsCompressor, Fault::SixteenBitPicture, Fault::ClosedCompressor}) {
        SCOPED_TRACE(static_cast<int>(f));
        const std::size_t before = plat::GlobalBlockCount();
        CVedioModule m;
        m.m_hicCompress = OpenM263(ICMODE_COMPRESS);
        m.m_hicDecompress = OpenM263(ICMODE_DECOMPRESS);
        // Blocks of an earlier success are given back too.
        ASSERT_EQ(m.InitCodec(), TRUE);
        m.m_nFrame = 77;
        switch (f) {
            case Fault::DecompressorAsCompressor:
                ICClose(m.m_hicCompress);
                m.m_hicCompress = OpenM263(ICMODE_DECOMPRESS);
                break;
            case Fault::SixteenBitPicture: m.m_bmiIn.bmiHeader.biBitCount = 16; break;
            case Fault::ClosedCompressor: ICClose(m.m_hicCompress); break;
        }
        EXPECT_EQ(m.InitCodec(), FALSE);
        EXPECT_EQ(plat::GlobalBlockCount(), before);
        EXPECT_EQ(m.m_pCompressed, nullptr);
        EXPECT_EQ(m.m_pDecoded, nullptr);
        EXPECT_EQ(m.m_nFrame, 77);
    }
}

TEST_F(VideoCodecTest, ShowDecodedPaintsTheZeroFilledBlockBlackBesideThePreview) {
    useDriver("none");
    HWND parent = wideParent();
    drain();
    const std::uint32_t face = pixelOf(parent, 645, 0);
    ASSERT_NE(face, 0x000000u);
    ASSERT_EQ(pixelOf(parent, 1284, 479), face) << "the window is too small to show the area";

    CVedioModule m;
    m.m_hicCompress = OpenM263(ICMODE_COMPRESS);
    m.m_hicDecompress = OpenM263(ICMODE_DECOMPRESS);
    ASSERT_EQ(m.InitCodec(), TRUE);
    // No parent yet: nothing is drawn anywhere.
    m.ShowDecoded();
    EXPECT_EQ(pixelOf(parent, 645, 0), face);
    EXPECT_EQ(pixelOf(parent, 0, 0), face);

    m.Create(parent);
    drain();
    m.ShowDecoded();
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 645; x < 645 + 640; ++x) wrong += pixelOf(parent, x, y) != 0x000000u;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pixelOf(parent, 644, 0), face);
    EXPECT_EQ(pixelOf(parent, 1285, 0), face);
    EXPECT_EQ(pixelOf(parent, 645, 480), face);
}

TEST_F(VideoCodecTest, ShowDecodedBeforeInitCodecDrawsNothing) {
    useDriver("none");
    HWND parent = wideParent();
    CVedioModule m;
    m.Create(parent);
    drain();
    const std::uint32_t face = pixelOf(parent, 645, 0);
    m.ShowDecoded();
    for (int x : {645, 900, 1284}) EXPECT_EQ(pixelOf(parent, x, 100), face) << x;
}

TEST_F(VideoCodecTest, DrawStretchesA320x240PictureToTwiceItsSize) {
    useDriver("none");
    HWND parent = wideParent();
    CVedioModule m;
    m.Create(parent);
    drain();
    const std::uint32_t face = pixelOf(parent, 644, 0);

    BITMAPINFO bmi = m.m_bmiIn;
    bmi.bmiHeader.biWidth = 320;
    bmi.bmiHeader.biHeight = 240;
    // Every source pixel a colour of its own; rows bottom-up.
    std::vector<BYTE> bits(320 * 240 * 3);
    auto colour = [](int x, int y) -> std::uint32_t {
        return (static_cast<std::uint32_t>(x & 0xFF) << 16) | (static_cast<std::uint32_t>(y) << 8) |
               static_cast<std::uint32_t>(0x40 + (x >> 8));
    };
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            BYTE* p = bits.data() + (239 - y) * 320 * 3 + x * 3;
            const std::uint32_t c = colour(x, y);
            p[0] = static_cast<BYTE>(c);
            p[1] = static_cast<BYTE>(c >> 8);
            p[2] = static_cast<BYTE>(c >> 16);
        }
    m.Draw(&bmi, bits.data());
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) wrong += pixelOf(parent, 645 + x, y) != colour(x / 2, y / 2);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pixelOf(parent, 644, 0), face);
    EXPECT_EQ(pixelOf(parent, 645, 480), face);
}

}  // namespace
