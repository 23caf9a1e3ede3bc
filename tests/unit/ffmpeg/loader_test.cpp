// The FFmpeg loader against the libraries installed: every use loads with
// each function of its libraries resolved, by the names and versions the
// headers give, and once: a second load answers the same table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ffmpeg/FfmpegLibrary.h"
#include "platform/ffmpeg/FfmpegTypes.h"
#include "platform/ffmpeg/FrameToDib.h"

namespace {

using plat::ffmpeg::Api;
using plat::ffmpeg::Use;

TEST(FfmpegLoader, EveryUseLoadsWithItsFunctionsResolvedAndTheVersionsTheHeadersName) {
    struct Case {
        Use use;
        const char* name;
    };
    const Case cases[] = {{Use::Codec, "codec"}, {Use::Device, "device"}, {Use::FilterGraph, "filter graph"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const Api* av = plat::ffmpeg::Load(c.use, &error);
        ASSERT_NE(av, nullptr) << error;
        EXPECT_EQ(plat::ffmpeg::Load(c.use, &error), av);
        EXPECT_EQ(&plat::ffmpeg::Loaded(), av);
        // Same major as the headers, no older minor.
        struct Version {
            unsigned (*call)();
            unsigned built;
        };
        std::vector<Version> versions = {{av->avutil_version, LIBAVUTIL_VERSION_INT},
                                         {av->swscale_version, LIBSWSCALE_VERSION_INT}};
        if (c.use != Use::FilterGraph) versions.push_back({av->avcodec_version, LIBAVCODEC_VERSION_INT});
        if (c.use == Use::Device) {
            versions.push_back({av->avformat_version, LIBAVFORMAT_VERSION_INT});
            versions.push_back({av->avdevice_version, LIBAVDEVICE_VERSION_INT});
            EXPECT_NE(av->av_find_input_format("video4linux2"), nullptr) << "devices registered";
        }
        if (c.use == Use::FilterGraph) {
            versions.push_back({av->avfilter_version, LIBAVFILTER_VERSION_INT});
            EXPECT_NE(av->avfilter_get_by_name("realtime"), nullptr) << "the pacing filter graphs need";
        }
        for (const Version& v : versions) {
            ASSERT_NE(v.call, nullptr);
            const unsigned got = v.call();
            EXPECT_EQ(AV_VERSION_MAJOR(got), AV_VERSION_MAJOR(v.built));
            EXPECT_GE(AV_VERSION_MINOR(got), AV_VERSION_MINOR(v.built));
        }
    }
    EXPECT_TRUE(plat::ffmpeg::AnyLoaded());
    EXPECT_EQ(plat::ffmpeg::ErrorText(AVERROR(ENOENT)), "No such file or directory");
}

// A scaler is kept while the picture's size and format and the target stay:
// making one costs more than a conversion. The mark is an option of the
// scaler that only pictures with an alpha plane read (these have none) and
// that a new scaler does not take over from the one it replaces.
TEST(FrameConversion, ReusesItsScalerFromPictureToPicture) {
    std::string error;
    const Api* av = plat::ffmpeg::Load(Use::Codec, &error);
    ASSERT_NE(av, nullptr) << error;
    void* avutil = ::dlopen(PELMORA_AVUTIL_SONAME, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(avutil, nullptr);
    using SetInt = int (*)(void*, const char*, std::int64_t, int);
    using GetInt = int (*)(void*, const char*, int, std::int64_t*);
    auto setInt = reinterpret_cast<SetInt>(::dlsym(avutil, "av_opt_set_int"));
    auto getInt = reinterpret_cast<GetInt>(::dlsym(avutil, "av_opt_get_int"));
    ASSERT_TRUE(setInt && getInt);

    plat::ffmpeg::FramePtr frame(av->av_frame_alloc());
    ASSERT_TRUE(frame);
    frame->width = 64;
    frame->height = 48;
    frame->format = AV_PIX_FMT_YUV420P;
    ASSERT_EQ(av->av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? 24 : 48); ++y)
            std::fill_n(frame->data[plane] + y * frame->linesize[plane], plane ? 32 : 64, plane ? 128 : 200);

    struct Case {
        const char* name;
        int width, height;
    };
    for (const Case& c : {Case{"at its own size", 64, 48}, Case{"scaled", 32, 24}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.width) * c.height);
        plat::ffmpeg::Conversion conversion;
        const int flags = plat::ffmpeg::LivePictureFlags(*frame, c.width, c.height);
        ASSERT_TRUE(plat::ffmpeg::FrameToXrgb(*frame, c.width, c.height, flags, &conversion, pixels.data(), c.width));
        ASSERT_TRUE(conversion.whole);
        ASSERT_EQ(setInt(conversion.whole.get(), "alphablend", 1, 0), 0);
        pixels.assign(pixels.size(), 0);
        ASSERT_TRUE(plat::ffmpeg::FrameToXrgb(*frame, c.width, c.height, flags, &conversion, pixels.data(), c.width));
        std::int64_t mark = 0;
        ASSERT_EQ(getInt(conversion.whole.get(), "alphablend", 0, &mark), 0);
        EXPECT_EQ(mark, 1) << "a new scaler was made for the same picture";
        // Still converted: grey-ish, opaque in the byte that is not colour.
        EXPECT_EQ(pixels[0] >> 24, 0xFFu);
        EXPECT_NE(pixels[0] & 0xFFFFFFu, 0u);
    }
    ::dlclose(avutil);
}

}  // namespace
