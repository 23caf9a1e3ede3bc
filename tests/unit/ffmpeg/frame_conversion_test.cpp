// Decoded pictures into the platform's two layouts (the bottom-up 24-bit DIB
// and a window's 32-bit rows), for every width from 1 to 64 at odd and even
// heights and the sizes cameras give, from the formats cameras deliver:
// every pixel in its place with its colour, and not one byte written
// outside the picture's rows (row padding, the pixels right of a window's
// picture, the bytes either side of the buffer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/GdiTypes.h"
#include "platform/ffmpeg/FfmpegLibrary.h"
#include "platform/ffmpeg/FfmpegTypes.h"
#include "platform/ffmpeg/FrameToDib.h"

namespace {

using plat::ffmpeg::Api;

constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::size_t kGuard = 256;  // bytes watched before and after each buffer

struct Rgb {
    int r, g, b;
};

// The picture each case converts: luma (or red, green, blue) varying from
// pixel to pixel, chroma from one chroma sample to the next, so that a pixel
// out of place or a stray byte shows.
int Luma(int x, int y) { return 16 + (x * 29 + y * 47) % 220; }
int Cb(int cx, int cy) { return 16 + (cx * 37 + cy * 61 + 40) % 225; }
int Cr(int cx, int cy) { return 16 + (cx * 53 + cy * 19 + 90) % 225; }

int Clip(double v) { return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v)))); }

struct Source {
    const char* name;
    AVPixelFormat format;
    bool yuv;
    bool fullRange;  // the JPEG formats
};

const Source kSources[] = {
    {"yuv420p", AV_PIX_FMT_YUV420P, true, false}, {"yuvj422p", AV_PIX_FMT_YUVJ422P, true, true},
    {"yuyv422", AV_PIX_FMT_YUYV422, true, false}, {"nv12", AV_PIX_FMT_NV12, true, false},
    {"uyvy422", AV_PIX_FMT_UYVY422, true, false}, {"rgb24", AV_PIX_FMT_RGB24, false, false},
};

// The colour of pixel (x, y) of a w x h picture as BT.601 (libswscale's
// default) gives it, with the chroma sample `later` samples on (to the
// right, below) from the pixel's own, within the picture.
Rgb Expected(const Source& s, const AVPixFmtDescriptor& d, int w, int h, int x, int y, int laterX = 0, int laterY = 0) {
    if (!s.yuv) return {Luma(x, y), Cb(x, y), Cr(x, y)};
    const double yy = Luma(x, y);
    const int cx = std::min((x >> d.log2_chroma_w) + laterX, AV_CEIL_RSHIFT(w, d.log2_chroma_w) - 1);
    const int cy = std::min((y >> d.log2_chroma_h) + laterY, AV_CEIL_RSHIFT(h, d.log2_chroma_h) - 1);
    const double u = Cb(cx, cy) - 128.0;
    const double v = Cr(cx, cy) - 128.0;
    if (s.fullRange) return {Clip(yy + 1.402 * v), Clip(yy - 0.344136 * u - 0.714136 * v), Clip(yy + 1.772 * u)};
    const double l = 1.164383 * (yy - 16.0);
    return {Clip(l + 1.596027 * v), Clip(l - 0.391762 * u - 0.812968 * v), Clip(l + 2.017232 * u)};
}

// A frame of the source's format as a decoder hands it on (FFmpeg's own
// buffers, rows aligned and padded), each component written through the
// format's descriptor.
plat::ffmpeg::FramePtr MakeFrame(const Api& av, const Source& s, int w, int h) {
    plat::ffmpeg::FramePtr f(av.av_frame_alloc());
    if (!f) return f;
    f->width = w;
    f->height = h;
    f->format = s.format;
    if (av.av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    for (AVBufferRef* b : f->buf)
        if (b) std::fill_n(b->data, b->size, std::uint8_t{0});
    const AVPixFmtDescriptor& d = *av.av_pix_fmt_desc_get(s.format);
    for (int c = 0; c < d.nb_components; ++c) {
        const AVComponentDescriptor& comp = d.comp[c];
        const bool chroma = s.yuv && (c == 1 || c == 2);
        const int cw = chroma ? AV_CEIL_RSHIFT(w, d.log2_chroma_w) : w;
        const int ch = chroma ? AV_CEIL_RSHIFT(h, d.log2_chroma_h) : h;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const int value = c == 0 ? Luma(x, y) : c == 1 ? Cb(x, y) : Cr(x, y);
                f->data[comp.plane][y * f->linesize[comp.plane] + x * comp.step + comp.offset] =
                    static_cast<std::uint8_t>(value);
            }
    }
    return f;
}

// A destination inside guards: `bytes` bytes of picture, all of it at
// first kUntouched, as the guards.
struct Guarded {
    explicit Guarded(std::size_t bytes) : all(kGuard + bytes + kGuard, kUntouched), size(bytes) {}
    std::uint8_t* data() { return all.data() + kGuard; }
    // Bytes changed in the guards: written outside the buffer.
    int strayBytes() const {
        int n = 0;
        for (std::size_t i = 0; i < kGuard; ++i) n += (all[i] != kUntouched) + (all[kGuard + size + i] != kUntouched);
        return n;
    }
    std::vector<std::uint8_t> all;
    std::size_t size;
};

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

struct Findings {
    int wrongPixels = 0;
    int writtenOutside = 0;  // padding, right of the picture, and the guards
    std::string first;
    void wrong(int x, int y, const Rgb& got) {
        if (wrongPixels++ == 0)
            first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got.r) + "," +
                    std::to_string(got.g) + "," + std::to_string(got.b);
    }
};

// What libswscale makes of the frame with room to spare: top-down 32-bit
// rows each kGuard bytes longer than the picture, converted in one call.
std::vector<Rgb> Reference(const Api& av, const AVFrame& frame, int w, int h, int flags) {
    const int stride = w * 4 + static_cast<int>(kGuard);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * (h + 1));
    plat::ffmpeg::ScalerPtr scaler(av.sws_getContext(frame.width, frame.height,
                                                     static_cast<AVPixelFormat>(frame.format), w, h, AV_PIX_FMT_BGRA,
                                                     flags, nullptr, nullptr, nullptr));
    std::vector<Rgb> out;
    if (!scaler) return out;
    std::uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    av.sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = rows.data() + static_cast<std::ptrdiff_t>(y) * stride + x * 4;
            out.push_back({p[2], p[1], p[0]});
        }
    return out;
}

// Steps of difference allowed: between libswscale's fast and exact loops,
// and between either and BT.601 worked out here.
constexpr int kRounding = 5;
constexpr int kFormula = 4;

// What a pixel must be: BT.601's colour, where the picture is a whole
// number of chroma samples (strict); at odd sizes libswscale takes the
// chroma of some pixels from the next sample on, to the right or below.
// A scaled picture (no source): what libswscale makes of it with room.
struct Oracle {
    const Source* source = nullptr;
    const AVPixFmtDescriptor* descriptor = nullptr;
    bool strict = false;
};

// Converts the frame into both layouts at w x h and compares every pixel
// with the oracle, and every byte outside the picture with what was there.
Findings Convert(const Api& av, const AVFrame& frame, int w, int h, const Oracle& oracle) {
    Findings f;
    const int flags = plat::ffmpeg::LivePictureFlags(frame, w, h);
    const std::vector<Rgb> reference = oracle.source ? std::vector<Rgb>(1) : Reference(av, frame, w, h, flags);
    if (reference.empty()) {
        f.first = "no reference";
        f.wrongPixels = 1;
        return f;
    }
    auto check = [&](int x, int y, const Rgb& got) {
        bool right = false;
        if (!oracle.source) {
            right = Near(got, reference[static_cast<std::size_t>(y) * w + x], kRounding);
        } else {
            const int later = oracle.strict ? 0 : 1;
            for (int dy = 0; dy <= later && !right; ++dy)
                for (int dx = 0; dx <= later && !right; ++dx)
                    right = Near(got, Expected(*oracle.source, *oracle.descriptor, w, h, x, y, dx, dy), kFormula);
        }
        if (!right) f.wrong(x, y, got);
    };

    Guarded dib(plat::DibImageBytes24(w, h));
    plat::ffmpeg::Conversion toDib;
    if (!plat::ffmpeg::FrameToDib(frame, w, h, flags, &toDib, dib.data())) {
        f.first = "FrameToDib refused";
        f.wrongPixels = w * h;
        return f;
    }
    const int stride = plat::DibStride24(w);
    f.writtenOutside += dib.strayBytes();
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* r = dib.data() + static_cast<std::ptrdiff_t>(row) * stride;
        for (int x = 0; x < w; ++x) check(x, h - 1 - row, Rgb{r[x * 3 + 2], r[x * 3 + 1], r[x * 3]});
        for (int i = w * 3; i < stride; ++i) f.writtenOutside += r[i] != kUntouched;
    }

    // A window's rows: the picture narrower than the surface it is drawn on.
    const int pitch = w + 7;
    Guarded surface(static_cast<std::size_t>(pitch) * h * 4);
    plat::ffmpeg::Conversion toXrgb;
    auto* pixels = reinterpret_cast<std::uint32_t*>(surface.data());
    if (!plat::ffmpeg::FrameToXrgb(frame, w, h, flags, &toXrgb, pixels, pitch)) {
        f.first = "FrameToXrgb refused";
        f.wrongPixels += w * h;
        return f;
    }
    f.writtenOutside += surface.strayBytes();
    const std::uint32_t untouched = 0x01010101u * kUntouched;
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* r = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < w; ++x) {
            check(x, y,
                  Rgb{static_cast<int>((r[x] >> 16) & 0xFF), static_cast<int>((r[x] >> 8) & 0xFF),
                      static_cast<int>(r[x] & 0xFF)});
            if ((r[x] >> 24) != 0xFF) ++f.wrongPixels;
        }
        for (int x = w; x < pitch; ++x) f.writtenOutside += r[x] != untouched;
    }
    return f;
}

class FrameConversionSizes : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        av = plat::ffmpeg::Load(plat::ffmpeg::Use::Codec, &error);
        ASSERT_NE(av, nullptr) << error;
    }
    struct Size {
        int w, h;
    };
    static std::vector<Size> sizes() {
        std::vector<Size> out;
        for (int w = 1; w <= 64; ++w)
            for (int h : {1, 2, 3, 7}) out.push_back({w, h});
        for (Size s : {Size{8, 8}, Size{12, 12}, Size{424, 240}, Size{600, 400}, Size{636, 476}, Size{638, 478},
                       Size{640, 480}, Size{641, 479}})
            out.push_back(s);
        return out;
    }
    const Api* av = nullptr;
};

// At the frame's own size. Where the picture is a whole number of chroma
// samples, libswscale's colours are BT.601's too (at odd sizes it takes the
// last chroma samples from a little further on).
TEST_F(FrameConversionSizes, EveryPixelLandsInPlaceAndNothingOutsideThePictureIsWritten) {
    for (const Source& s : kSources) {
        const AVPixFmtDescriptor& d = *av->av_pix_fmt_desc_get(s.format);
        for (const Size& size : sizes()) {
            SCOPED_TRACE(testing::Message() << s.name << " " << size.w << "x" << size.h);
            plat::ffmpeg::FramePtr frame = MakeFrame(*av, s, size.w, size.h);
            ASSERT_TRUE(frame);
            const Oracle oracle{&s, &d, size.w % (1 << d.log2_chroma_w) == 0 && size.h % (1 << d.log2_chroma_h) == 0};
            const Findings f = Convert(*av, *frame, size.w, size.h, oracle);
            EXPECT_EQ(f.wrongPixels, 0) << f.first;
            EXPECT_EQ(f.writtenOutside, 0);
        }
    }
}

// Scaled down (the source larger than what is delivered, as a camera that
// cannot give the size asked for).
TEST_F(FrameConversionSizes, AScaledPictureFillsItsRowsAndNothingElse) {
    for (const Source& s : kSources) {
        for (const Size& size : sizes()) {
            SCOPED_TRACE(testing::Message() << s.name << " " << size.w << "x" << size.h << " scaled");
            plat::ffmpeg::FramePtr frame = MakeFrame(*av, s, size.w * 2 + 3, size.h * 2 + 1);
            ASSERT_TRUE(frame);
            const Findings f = Convert(*av, *frame, size.w, size.h, Oracle{});
            EXPECT_EQ(f.wrongPixels, 0) << f.first;
            EXPECT_EQ(f.writtenOutside, 0);
        }
    }
}

}  // namespace
