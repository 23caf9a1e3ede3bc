// What the codec benchmarks share: the ffmpeg tool as a peer, the processor
// time of this process and of the peers it ran, and testsrc2 frames made by
// ffmpeg and turned bottom-up, as the codec and the capture window take them.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline bool runCommand(const std::string& cmd) {
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Processor time, which a busy shared machine disturbs less than the clock.
inline double ownCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
inline double childCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    const auto sec = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
    };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

// `frames` testsrc2 frames of width x height at `rate`, written by ffmpeg as
// raw top-down bgr24 to `rawPath` (for the peer) and answered bottom-up,
// one after the other; empty when ffmpeg made none.
inline std::vector<std::uint8_t> BottomUpTestFrames(const std::string& rawPath, int width, int height, int rate,
                                                    int frames) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    const std::size_t frameBytes = stride * static_cast<std::size_t>(height);
    if (!runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                    std::to_string(height) + ":rate=" + std::to_string(rate) + " -frames:v " + std::to_string(frames) +
                    " -f rawvideo -pix_fmt bgr24 -y " + rawPath))
        return {};
    std::vector<std::uint8_t> pictures(frameBytes * static_cast<std::size_t>(frames));
    std::ifstream in(rawPath, std::ios::binary);
    std::vector<char> topDown(frameBytes);
    for (int i = 0; i < frames; ++i) {
        if (!in.read(topDown.data(), static_cast<std::streamsize>(frameBytes))) return {};
        std::uint8_t* dst = pictures.data() + frameBytes * static_cast<std::size_t>(i);
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + stride * static_cast<std::size_t>(height - 1 - y), topDown.data() + stride * y, stride);
    }
    return pictures;
}

}  // namespace bench
