// A picture's 4:2:0 planes, as the H.263 encoder takes them: Y at the
// picture's size, U and V at half its width and height (rounded up), each
// the top row first. Every row must have room for Yuv420Room(its samples)
// bytes: a conversion may write up to there.
#pragma once

#include <cstdint>

namespace plat {

struct Yuv420Planes {
    std::uint8_t* data[3] = {};
    int pitch[3] = {};
};

// libswscale's vector loops store whole blocks of up to 64 samples.
constexpr int Yuv420Room(int samples) { return (samples + 63) / 64 * 64; }

}  // namespace plat
