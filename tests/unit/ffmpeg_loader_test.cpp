// The FFmpeg loader against the libraries installed: every use loads with
// each function of its libraries resolved, by the names and versions the
// headers give, and once: a second load answers the same table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ffmpeg/FfmpegLibrary.h"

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

}  // namespace
