// Compress plus decompress throughput of the "M263" codec on 640 x 480
// testsrc2 frames, against the ffmpeg tool encoding the same frames with
// h263p at the same settings and decoding them again, in the same run,
// alternating. The peer's time includes its start-up (about 0.1 s a
// process), reading and parsing its files and writing the stream; ours only
// the codec calls, as a live caller makes them. Each run passes the frames
// through several times (the peer with -stream_loop) so the start-up is a
// small share. Prints the medians in frames per second (by the clock, and
// per processor second) and their ratio.
//
//   build/bench/codec_throughput [frames] [passes] [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CodecFrames.h"
#include "Median.h"
#include "platform/PlatformTesting.h"
#include "platform/codec/Codec.h"
#include "platform/display/memory/MemoryBackend.h"
#include "tests/support/TempDir.h"
#include "tests/support/Dib24Header.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kW) * kH * 3;

using bench::median;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

using bench::childCpuSeconds;
using bench::ownCpuSeconds;
bool run(const std::string& cmd) { return bench::runCommand(cmd); }

// The settings both sides use, from the codec's own constants.
std::string peerEncoderSettings() {
    return "-c:v h263p -q:v " + std::to_string(M263_QUANTISER) + " -g " + std::to_string(M263_KEY_INTERVAL) +
           " -bf 0 -flags +aic -threads " + std::to_string(M263_THREADS) + " -sws_flags bicubic";
}

struct Codec {
    BITMAPINFO in{};
    BITMAPINFO out{};
    HIC enc = nullptr;
    HIC dec = nullptr;
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> decoded;

    bool open() {
        in.bmiHeader = testsupport::Dib24Header(kW, kH);
        out = in;
        out.bmiHeader.biCompression = FOURCC_M263;
        enc = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS);
        dec = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_DECOMPRESS);
        if (!enc || !dec) return false;
        const LRESULT size = ICSendMessage(enc, ICM_COMPRESS_GET_SIZE, reinterpret_cast<DWORD_PTR>(&in),
                                           reinterpret_cast<DWORD_PTR>(&out));
        if (size <= 0) return false;
        compressed.resize(static_cast<std::size_t>(size));
        decoded.resize(kFrameBytes);
        return true;
    }
    bool begin() {
        return ICSendMessage(enc, ICM_COMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(&in),
                             reinterpret_cast<DWORD_PTR>(&out)) == ICERR_OK &&
               ICSendMessage(dec, ICM_DECOMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(&out),
                             reinterpret_cast<DWORD_PTR>(&in)) == ICERR_OK;
    }
    std::size_t bytesOut = 0;

    bool roundTrip(const std::uint8_t* picture) {
        BITMAPINFOHEADER pictureHeader = in.bmiHeader;
        BITMAPINFOHEADER codedHeader = out.bmiHeader;
        DWORD flags = 0;
        ICCOMPRESS ic{};
        ic.lpbiOutput = &codedHeader;
        ic.lpOutput = compressed.data();
        ic.lpbiInput = &pictureHeader;
        ic.lpInput = const_cast<std::uint8_t*>(picture);
        ic.lpdwFlags = &flags;
        if (ICSendMessage(enc, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&ic), sizeof ic) != ICERR_OK) return false;
        bytesOut += codedHeader.biSizeImage;
        ICDECOMPRESS id{};
        id.lpbiInput = &codedHeader;
        id.lpInput = compressed.data();
        id.lpbiOutput = &pictureHeader;
        id.lpOutput = decoded.data();
        return ICSendMessage(dec, ICM_DECOMPRESS, reinterpret_cast<DWORD_PTR>(&id), sizeof id) == ICERR_OK;
    }
    void end() {
        ICSendMessage(enc, ICM_COMPRESS_END, 0, 0);
        ICSendMessage(dec, ICM_DECOMPRESS_END, 0, 0);
    }
    void close() {
        if (enc) ICClose(enc);
        if (dec) ICClose(dec);
        enc = dec = nullptr;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    if (frames <= 0 || passes <= 0 || runs <= 0) return 1;
    const testsupport::TempDir folder("pelmora-codec-bench");
    const std::string& dir = folder.path();
    const std::string source = dir + "/source.bgr";
    const std::string stream = dir + "/peer.263";
    const std::string rate = std::to_string(M263_FRAMES_PER_SECOND);

    // Our codec takes bottom-up pictures: the rows are turned over once, untimed.
    const std::vector<std::uint8_t> pictures =
        bench::BottomUpTestFrames(source, kW, kH, M263_FRAMES_PER_SECOND, frames);
    if (pictures.empty()) {
        std::fprintf(stderr, "codec_throughput: ffmpeg made no frames\n");
        return 1;
    }

    const std::string encode = "ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s 640x480 -r " + rate + " -stream_loop " +
                               std::to_string(passes - 1) + " -i " + source + " " + peerEncoderSettings() +
                               " -f h263 -y " + stream;
    const std::string decode = "ffmpeg -v error -threads " + std::to_string(M263_THREADS) + " -vsync 0 -i " + stream +
                               " -sws_flags bicubic -f rawvideo -pix_fmt bgr24 -y /dev/null";

    // The codecs come with the platform; no screen is needed for them.
    std::string error;
    if (!plat::StartOn(std::make_unique<plat::MemoryBackend>(SIZE{640, 480}), &error)) {
        std::fprintf(stderr, "codec_throughput: %s\n", error.c_str());
        return 1;
    }
    Codec codec;
    if (!codec.open()) {
        std::fprintf(stderr, "codec_throughput: the M263 codec did not open\n");
        return 1;
    }
    std::vector<double> ours, theirs, oursCpu, theirsCpu;
    std::size_t ourBytes = 0, theirBytes = 0;
    for (int r = 0; r < runs; ++r) {
        if (!codec.begin()) return 1;
        codec.bytesOut = 0;
        double cpu = ownCpuSeconds();
        auto start = Clock::now();
        for (int i = 0; i < frames * passes; ++i) {
            if (!codec.roundTrip(pictures.data() + kFrameBytes * (i % frames))) {
                std::fprintf(stderr, "codec_throughput: frame %d failed\n", i);
                return 1;
            }
        }
        ours.push_back(frames * passes / seconds(start));
        oursCpu.push_back(frames * passes / (ownCpuSeconds() - cpu));
        ourBytes = codec.bytesOut;
        codec.end();

        cpu = childCpuSeconds();
        start = Clock::now();
        if (!run(encode) || !run(decode)) {
            std::fprintf(stderr, "codec_throughput: the ffmpeg peer failed\n");
            return 1;
        }
        theirs.push_back(frames * passes / seconds(start));
        theirsCpu.push_back(frames * passes / (childCpuSeconds() - cpu));
        std::ifstream peerStream(stream, std::ios::binary | std::ios::ate);
        theirBytes = static_cast<std::size_t>(peerStream.tellg());
    }

    const double mo = median(ours), mt = median(theirs);
    const double n = static_cast<double>(frames) * passes;
    std::printf("640x480 testsrc2, %d frames x %d passes, h263p q=%d g=%d +aic threads=%d, median of %d runs:\n",
                frames, passes, M263_QUANTISER, M263_KEY_INTERVAL, M263_THREADS, runs);
    // Equal sizes show that both sides encoded with the same settings.
    std::printf(
        "  M263 compress+decompress %.1f fps (%.0f bytes/frame), ffmpeg encode+decode %.1f fps (%.0f bytes/frame)\n",
        mo, ourBytes / n, mt, theirBytes / n);
    std::printf("  per processor second: M263 %.1f fps, ffmpeg %.1f fps, ratio %.2f\n", median(oursCpu),
                median(theirsCpu), median(oursCpu) / median(theirsCpu));
    std::printf("ratio=%.2f (target >= 0.9)\n", mo / mt);
    codec.close();
    plat::Stop();
    return 0;
}
