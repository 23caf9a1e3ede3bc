/*
 * Builds .ico files in memory and checks that the icon code chooses, decodes, draws and scales the
 * right image and refuses damaged files. An Image describes a picture by functions of x and y;
 * imageBytes encodes it as header, palette, colour rows and mask rows, and makeIco puts the
 * directory in front. The tests hand these bytes to CreateIconFromIcoData and then inspect the
 * handle through IconSize and IconArgb or draw it on a surface. The malformed cases patch fixed
 * byte offsets, so they depend on the exact layout that makeIco writes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/Canvas.h"

namespace {

// Differs from the palette colours and white, so an unpainted or transparent pixel can be told
// from a drawn one.
constexpr std::uint32_t kSentinel = 0x00445566;
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

using Bytes = std::vector<std::uint8_t>;

// Stores the low byte first, as the icon format wants. The buffer must already reach at + 1;
// nothing grows here.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
// Little-endian like put16: 1u << 20 is stored as 00 00 10 00. Bytes at to at + 3 must exist.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// One image for the test icon: pixels as 0x00RRGGBB top row first (a
// palette is built for 1/4/8 bpp), alpha for 32 bpp, and a mask bit per
// pixel (true = transparent).
struct Image {
    int w = 0, h = 0, bpp = 4;
    // Has no default and must be set before imageBytes runs, since calling an empty std::function
    // throws.
    std::function<std::uint32_t(int x, int y)> colour;
    std::function<bool(int x, int y)> transparent = [](int, int) { return false; };
    // Written only at 32 bpp; other depths ignore it.
    std::function<std::uint8_t(int x, int y)> alpha = [](int, int) { return std::uint8_t{0}; };
};

// The position here is the palette index in the file. A colour that is not listed is encoded as
// index 0, black, and at 1 bpp only the first two entries fit.
const std::uint32_t kPalette[4] = {0x000000, kRed, kGreen, kBlue};

// Encodes one image as a 40-byte header, the palette, the colour rows and then the one-bit mask
// rows. For the 32 x 32 image at 4 bpp that is 40 + 64 + (16 + 4) x 32 = 744 bytes.
Bytes imageBytes(const Image& im) {
    const int colours = im.bpp <= 8 ? (1 << im.bpp) : 0;
    // Rows are padded to whole 4-byte units: 16 pixels at 4 bpp are 64 bits and take 8 bytes,
    // while the 16 mask bits below still take 4.
    const std::size_t xorStride = ((static_cast<std::size_t>(im.w) * im.bpp + 31) / 32) * 4;
    const std::size_t andStride = ((static_cast<std::size_t>(im.w) + 31) / 32) * 4;
    Bytes b(40 + colours * 4 + (xorStride + andStride) * im.h, 0);
    put32(b, 0, 40);
    put32(b, 4, im.w);
    // The height field counts the colour rows and the mask rows together, so a 32-row image stores
    // 64.
    put32(b, 8, im.h * 2);
    put16(b, 12, 1);
    put16(b, 14, im.bpp);
    // Palette entries are stored blue, green, red and a zero byte. At 4 or 8 bpp the entries after
    // the fourth stay black.
    for (int i = 0; i < colours && i < 4; ++i) {
        b[40 + i * 4] = kPalette[i] & 0xFF;
        b[40 + i * 4 + 1] = (kPalette[i] >> 8) & 0xFF;
        b[40 + i * 4 + 2] = (kPalette[i] >> 16) & 0xFF;
    }
    const std::size_t xorAt = 40 + colours * 4, andAt = xorAt + xorStride * im.h;
    for (int y = 0; y < im.h; ++y) {
        const std::size_t row = static_cast<std::size_t>(im.h - 1 - y);  // bottom-up
        for (int x = 0; x < im.w; ++x) {
            const std::uint32_t c = im.colour(x, y);
            if (im.bpp <= 8) {
                int idx = 0;
                for (int i = 0; i < 4; ++i)
                    if (kPalette[i] == c) idx = i;
                // The leftmost pixel sits in the highest bits of its byte: at 4 bpp, x = 0 gives
                // shift 4 and x = 1 gives shift 0.
                const int perByte = 8 / im.bpp, shift = 8 - im.bpp * (x % perByte + 1);
                b[xorAt + row * xorStride + x / perByte] |= static_cast<std::uint8_t>(idx << shift);
            } else {
                const std::size_t at = xorAt + row * xorStride + x * (im.bpp / 8);
                b[at] = c & 0xFF;
                b[at + 1] = (c >> 8) & 0xFF;
                b[at + 2] = (c >> 16) & 0xFF;
                if (im.bpp == 32) b[at + 3] = im.alpha(x, y);
            }
            // The mask also runs from the highest bit down: x = 9 sets 0x40 in the row's second
            // byte.
            if (im.transparent(x, y)) b[andAt + row * andStride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return b;
}

// Lays out a 6-byte header, one 16-byte directory entry per image, then the images in the same
// order. Entry offsets count from the start of the file.
Bytes makeIco(const std::vector<Image>& images) {
    std::vector<Bytes> blobs;
    for (const Image& im : images) blobs.push_back(imageBytes(im));
    Bytes out(6 + 16 * images.size(), 0);
    put16(out, 2, 1);
    put16(out, 4, static_cast<unsigned>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t e = 6 + 16 * i;
        // Width and height have one byte each; 256 would become 0, which is how the format writes
        // it.
        out[e] = images[i].w & 0xFF;
        out[e + 1] = images[i].h & 0xFF;
        put16(out, e + 4, 1);
        put16(out, e + 6, images[i].bpp);
        put32(out, e + 8, static_cast<std::uint32_t>(blobs[i].size()));
        // Must be taken before the insert below, while the file's end is still where this image
        // will start. With two images the first starts at 6 + 2 x 16 = 38, and the second, after
        // 744 bytes, at 782.
        put32(out, e + 12, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), blobs[i].begin(), blobs[i].end());
    }
    return out;
}

// 32 x 32: red, left half transparent. 16 x 16: green top half, blue
// bottom half, top-left quadrant transparent.
Image big() {
    Image im;
    im.w = im.h = 32;
    im.colour = [](int, int) { return kRed; };
    im.transparent = [](int x, int) { return x < 16; };
    return im;
}
Image small() {
    Image im;
    im.w = im.h = 16;
    im.colour = [](int, int y) { return y < 8 ? kGreen : kBlue; };
    im.transparent = [](int x, int y) { return x < 8 && y < 8; };
    return im;
}

// Clipped to the surface itself; w and h are the surface's own pixels.
struct Canvas : testsupport::Canvas {
    // The clip is in logical pixels, hence the division: a 40-pixel surface at scale 2 gets a clip
    // of 20.
    Canvas(int w, int h, POINT origin = {0, 0}, int scale = 1)
        : testsupport::Canvas(w, h, kSentinel, origin, RECT{0, 0, w / scale, h / scale}, scale) {}
};

// Destroys the icon when the scope ends, also when a failed ASSERT leaves the test early.
struct IconGuard {
    HICON h;
    ~IconGuard() {
        if (h) DestroyIcon(h);
    }
};

}  // namespace

TEST(GdiIcon, ChoosesTheBestFittingImage) {
    const Bytes ico = makeIco({big(), small()});
    // With sides 16 and 32 to choose from, the smallest image that is large enough wins: 24 takes
    // 32 and 8 takes 16. A request for 48 exceeds both and takes the largest, and 0 x 0 also
    // yields 32.
    struct Case {
        int w, h, wantSide;
    } cases[] = {{16, 16, 16}, {32, 32, 32}, {24, 24, 32}, {48, 48, 32}, {8, 8, 16}, {0, 0, 32}};
    for (const Case& k : cases) {
        std::string error;
        IconGuard g{plat::CreateIconFromIcoData(ico.data(), ico.size(), k.w, k.h, &error)};
        ASSERT_NE(g.h, nullptr) << error;
        int w = 0, h = 0;
        ASSERT_TRUE(plat::IconSize(g.h, &w, &h));
        EXPECT_EQ(w, k.wantSide) << k.w;
        EXPECT_EQ(h, k.wantSide) << k.w;
    }
}

TEST(GdiIcon, MoreColoursWinAtEqualSize) {
    Image four = small();
    Image truecolour = small();
    truecolour.bpp = 24;
    // White is missing from the four-colour image, whose bottom-right pixel is blue, so the pixel
    // checked below shows which image was chosen.
    truecolour.colour = [](int, int) { return kWhite; };
    const Bytes ico = makeIco({four, truecolour});
    IconGuard g{plat::CreateIconFromIcoData(ico.data(), ico.size(), 16, 16, nullptr)};
    plat::IconPixels px;
    ASSERT_TRUE(plat::IconArgb(g.h, &px));
    EXPECT_EQ(px.argb[15 * 16 + 15], 0xFF000000u | kWhite);
}

TEST(GdiIcon, PixelsAreUprightWithTheMaskAsAlpha) {
    const Bytes ico = makeIco({big(), small()});
    IconGuard g{plat::CreateIconFromIcoData(ico.data(), ico.size(), 16, 16, nullptr)};
    plat::IconPixels px;
    ASSERT_TRUE(plat::IconArgb(g.h, &px));
    ASSERT_EQ(px.width, 16);
    ASSERT_EQ(px.argb.size(), 256u);
    // argb holds rows from the top, indexed y * 16 + x, although the file stores them bottom-up. A
    // set mask bit becomes alpha 0 and a clear one alpha 255.
    EXPECT_EQ(px.argb[0] >> 24, 0u);  // top-left: masked
    EXPECT_EQ(px.argb[7 * 16 + 7] >> 24, 0u);
    EXPECT_EQ(px.argb[0 * 16 + 8], 0xFF000000u | kGreen);  // top-right: green
    EXPECT_EQ(px.argb[8 * 16 + 0], 0xFF000000u | kBlue);   // bottom-left: blue
    EXPECT_EQ(px.argb[15 * 16 + 15], 0xFF000000u | kBlue);
}

TEST(GdiIcon, DrawLeavesTransparentPixelsAndScales) {
    const Bytes ico = makeIco({small()});
    IconGuard g{plat::CreateIconFromIcoData(ico.data(), ico.size(), 16, 16, nullptr)};
    Canvas c(40, 40, POINT{2, 3});
    ASSERT_TRUE(DrawIcon(c.dc, 1, 1, g.h));  // surface (3,4)
    // The icon covers x 3 to 18 and y 4 to 19. Its masked 8 x 8 quadrant ends at (10, 11) and must
    // let the background through; the last two checks lie one pixel outside.
    EXPECT_EQ(c.surface.pixel(3, 4), kSentinel);
    EXPECT_EQ(c.surface.pixel(10, 11), kSentinel);
    EXPECT_EQ(c.surface.pixel(11, 4), kGreen);
    EXPECT_EQ(c.surface.pixel(3, 12), kBlue);
    EXPECT_EQ(c.surface.pixel(18, 19), kBlue);
    EXPECT_EQ(c.surface.pixel(19, 19), kSentinel);
    EXPECT_EQ(c.surface.pixel(18, 20), kSentinel);

    Canvas s(40, 40);
    ASSERT_TRUE(DrawIconEx(s.dc, 0, 0, g.h, 32, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Doubling turns the 8-pixel quadrant and the 8-row colour bands into 16, so the edges
            // move from 8 to 16.
            const std::uint32_t want = (x < 16 && y < 16) ? kSentinel : (y < 16 ? kGreen : kBlue);
            ASSERT_EQ(s.surface.pixel(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(s.surface.pixel(32, 20), kSentinel);
}

TEST(GdiIcon, AlphaChannelBlendsAndIsKept) {
    Image im;
    im.w = im.h = 2;
    im.bpp = 32;
    im.colour = [](int, int) { return kWhite; };
    // The mask stays all clear, so the 128 read back for the second pixel can come only from the
    // alpha channel.
    im.alpha = [](int x, int) { return static_cast<std::uint8_t>(x == 0 ? 255 : 128); };
    const Bytes ico = makeIco({im});
    IconGuard g{plat::CreateIconFromIcoData(ico.data(), ico.size(), 2, 2, nullptr)};
    plat::IconPixels px;
    ASSERT_TRUE(plat::IconArgb(g.h, &px));
    EXPECT_EQ(px.argb[0], 0xFFFFFFFFu);
    EXPECT_EQ(px.argb[1] >> 24, 128u);
    plat::Surface surf = plat::Surface::owning(2, 2);  // black
    HDC dc = plat::CreateSurfaceDC(&surf, POINT{0, 0}, surf.bounds());
    DrawIcon(dc, 0, 0, g.h);
    EXPECT_EQ(surf.pixel(0, 0), kWhite);
    // White at alpha 128 over black gives 255 x 128 / 255 = 128, or 0x80, in each channel.
    EXPECT_EQ(surf.pixel(1, 0), 0x808080u);
    // The context was made from a pointer to surf, so it is deleted while surf still exists.
    plat::DeleteSurfaceDC(dc);
}

TEST(GdiIcon, MalformedFilesAreRefusedWithAReason) {
    const Bytes good = makeIco({big(), small()});
    // mutate damages a copy of the good file, and reason is a piece of text that the error message
    // must contain.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
        const char* reason;
    };
    // The offsets follow the layout of makeIco: directory entries start at 6 and 22, with the
    // image's size at +8 and its file offset at +12, and the first bitmap header starts at 38.
    // There, +4 is width, +8 height, +14 bit depth, +16 compression and +32 the number of palette
    // colours. Messages number the images from 1.
    const Case cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "no icon data"},
        {"short header", [](Bytes& b) { b.resize(5); }, "icon directory truncated"},
        {"directory cut", [](Bytes& b) { b.resize(6 + 16 + 3); }, "icon directory truncated"},
        {"zero count", [](Bytes& b) { put16(b, 4, 0); }, "no images"},
        {"reserved set", [](Bytes& b) { put16(b, 0, 1); }, "reserved"},
        {"cursor type", [](Bytes& b) { put16(b, 2, 2); }, "not an icon"},
        {"entry past end", [](Bytes& b) { put32(b, 6 + 16 + 8, 1u << 20); }, "image 2 extends past end of data"},
        {"offset past end", [](Bytes& b) { put32(b, 6 + 12, 0xFFFFFFF0u); }, "image 1 extends past end of data"},
        {"offset in directory", [](Bytes& b) { put32(b, 6 + 12, 4); }, "image 1 overlaps the icon directory"},
        {"huge width", [](Bytes& b) { put32(b, 38 + 4, 100000); }, "image 1 has unsupported dimensions"},
        {"negative height", [](Bytes& b) { put32(b, 38 + 8, 0xFFFFFFC0u); }, "image 1 has unsupported dimensions"},
        {"odd bit depth", [](Bytes& b) { put16(b, 38 + 14, 7); }, "unsupported bit depth"},
        {"compressed", [](Bytes& b) { put32(b, 38 + 16, 1); }, "compressed"},
        {"too many colours", [](Bytes& b) { put32(b, 38 + 32, 300); }, "palette colours"},
        {"pixels cut short", [](Bytes& b) { put32(b, 6 + 8, 200); }, "image 1 pixel data extend past"},
        {"header size too big", [](Bytes& b) { put32(b, 38, 100000); }, "bad bitmap header size"},
        {"png only",
         [](Bytes& b) {
             // Leaves one directory entry whose image takes the 16 bytes from 22 to 37, over what
             // was the second entry. With the count lowered to 1, that range no longer belongs to
             // the directory.
             b.resize(38 + 16);
             put32(b, 6 + 8, 16);
             put16(b, 4, 1);
             const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
             std::memcpy(b.data() + 22, sig, 8);
             put32(b, 6 + 12, 22);
         },
         "PNG"},
    };
    ASSERT_EQ(good[38], 40);  // first image header where the offsets above expect it
    for (const Case& k : cases) {
        Bytes b = good;
        k.mutate(b);
        std::string error;
        // Exactly-sized heap copy so the sanitizer build sees any overread.
        std::vector<std::uint8_t> exact(b.begin(), b.end());
        // An empty file is passed as a null pointer with size 0, which must produce a message as
        // well.
        HICON h = plat::CreateIconFromIcoData(exact.empty() ? nullptr : exact.data(), exact.size(), 32, 32, &error);
        EXPECT_EQ(h, nullptr) << k.name;
        EXPECT_NE(error.find(k.reason), std::string::npos) << k.name << ": " << error;
    }
}

TEST(GdiIcon, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
    const Bytes good = makeIco({big(), small()});
    // The last image ends exactly at the end of the file, so losing even one byte damages it. From
    // 782 bytes on the first image is complete, yet the file must still be refused because the
    // directory also lists the second.
    for (std::size_t n = 1; n < good.size(); ++n) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        std::string error;
        HICON h = plat::CreateIconFromIcoData(cut.data(), cut.size(), 16, 16, &error);
        ASSERT_EQ(h, nullptr) << n;
        ASSERT_FALSE(error.empty()) << n;
    }
}

TEST(GdiIcon, DestroyedIconIsGone) {
    const Bytes ico = makeIco({small()});
    HICON h = plat::CreateIconFromIcoData(ico.data(), ico.size(), 16, 16, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(DestroyIcon(h));
    // A second destroy must report failure, so the handle has to be recognised as no longer valid;
    // the drawing and size calls below depend on the same check.
    EXPECT_FALSE(DestroyIcon(h));
    Canvas c(20, 20);
    EXPECT_FALSE(DrawIcon(c.dc, 0, 0, h));
    EXPECT_FALSE(plat::IconSize(h, nullptr, nullptr));
    EXPECT_EQ(c.surface.pixel(10, 10), kSentinel);
}

// On a surface at scale s an icon is drawn s times larger from the file's
// image of that size where it has one, not from the chosen one enlarged;
// from the largest where none is as large.
TEST(GdiIcon, AtAScaleTheImageOfTheLargerSizeIsDrawn) {
    // The two images differ in colour as well as size: red means the 32-pixel image was drawn,
    // green or blue the 16-pixel one.
    const Bytes ico = makeIco({small(), big()});
    IconGuard g{plat::CreateIconFromIcoData(ico.data(), ico.size(), 16, 16, nullptr)};
    int w = 0, h = 0;
    ASSERT_TRUE(plat::IconSize(g.h, &w, &h));
    EXPECT_EQ(w, 16) << "the icon's own size stays the one asked for";

    Canvas two(40, 40, POINT{1, 1}, 2);
    ASSERT_TRUE(DrawIcon(two.dc, 0, 0, g.h));  // logical (1,1): surface (2,2), 32 x 32
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 2 && x < 34 && y >= 2 && y < 34;
            // The 32-pixel image masks its left 16 columns, so red starts at surface x = 2 + 16 =
            // 18. The small image enlarged would show green and blue instead.
            const std::uint32_t want = inside && x - 2 >= 16 ? kRed : kSentinel;
            ASSERT_EQ(two.surface.pixel(x, y), want) << x << "," << y << ": the 32-pixel image, pixel for pixel";
        }

    // Scale 3 wants 48: the largest image there is, enlarged.
    Canvas three(48, 48, POINT{0, 0}, 3);
    ASSERT_TRUE(DrawIcon(three.dc, 0, 0, g.h));
    // Enlarging 32 to 48 maps column 24 to source column 24 x 32 / 48 = 16, the first opaque one;
    // column 23 still falls on masked column 15.
    EXPECT_EQ(three.surface.pixel(23, 10), kSentinel);
    EXPECT_EQ(three.surface.pixel(24, 10), kRed);
    EXPECT_EQ(three.surface.pixel(47, 47), kRed);

    // A size given in logical pixels is drawn at scale times it too.
    Canvas sized(40, 40, POINT{0, 0}, 2);
    // 8 logical pixels at scale 2 are 16 surface pixels, which the small image fits exactly; the
    // large one would leave red at (15, 15).
    ASSERT_TRUE(DrawIconEx(sized.dc, 0, 0, g.h, 8, 8));
    EXPECT_EQ(sized.surface.pixel(15, 15), kBlue) << "16 x 16 from the 16-pixel image";
    EXPECT_EQ(sized.surface.pixel(16, 16), kSentinel);
}
