// The simulated camera: a FrameSource that looks into a wide painted scene
// and turns its view by the pan and tilt the mount simulator publishes in
// its state file (MountStateFile.h), so steering the simulated head moves
// the preview.
//
// Implements: a panorama (a full turn of pan, tilt from -90 to +90 degrees
// of view centre; sky and ground, a 10-degree grid, towers at every 45
// degrees, compass letters and pan/tilt labels at every grid crossing),
// of which each picture renders only the part in view, so nothing of the
// size of the whole scene is ever held; delivered at 640 x 480 or any
// smaller size (nearest pixel), 30 pictures a second by the times next()
// answers. The state file
// is checked on every picture (one stat; read only when it changed). Does
// not: move smoothly between head steps, model lens or exposure, or deliver
// more than 640 x 480. A missing or malformed state file shows the view at
// pan 0, tilt 0 and is looked for again on the next picture.
//
// Thread: one thread at a time, as every FrameSource. Plain C++ and POSIX:
// it loads no library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/FrameSource.h"
#include "platform/capture/sim/MountStateFile.h"

namespace plat {

class SimSceneSource final : public FrameSource {
public:
    static constexpr int kViewWidth = 640;
    static constexpr int kViewHeight = 480;
    // The scene moves this many pixels (at 640 x 480) per degree of pan or
    // tilt: the view spans 80 by 60 degrees.
    static constexpr int kPixelsPerDegree = 8;
    // The view's centre stops here; the head's own limits lie within.
    static constexpr double kTiltLimit = 90.0;
    static constexpr double kFrameRate = 30.0;

    // A source that steers by the state file at statePath. Null with the
    // reason in *error when the path is empty; a path with no file (yet) is
    // no fault.
    static std::unique_ptr<SimSceneSource> open(const std::string& statePath, std::string* error);
    ~SimSceneSource() override;

    bool synthetic() const override { return true; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    Size scalesUpTo() const override { return {kViewWidth, kViewHeight}; }
    Size ownSize() const override { return {kViewWidth, kViewHeight}; }
    // Any size from 1 x 1 up to 640 x 480; larger is refused.
    bool resize(int width, int height) override;
    // Never blocks and never ends: answers Frame with the pan and tilt the
    // state file holds now.
    Read next(double* seconds, std::string* error) override;
    void convert(std::vector<std::uint8_t>& out) override;
    void suspend() override {}
    bool resume(std::string* error) override;

    // The head position the last next() used (0/0 for no usable file).
    const MountState& viewState() const { return m_state; }

private:
    explicit SimSceneSource(std::string statePath);
    void refreshState();

    std::string m_path;
    int m_width = kViewWidth;
    int m_height = kViewHeight;
    std::vector<int> m_columns;        // scaled sizes: view column for each delivered column
    std::vector<std::uint8_t> m_view;  // scaled sizes: the whole view, top row first
    std::int64_t m_framesRead = 0;
    MountState m_state;
    bool m_haveStat = false;
    std::uint64_t m_dev = 0, m_ino = 0;
    std::int64_t m_size = 0, m_mtimeNs = 0;
};

}  // namespace plat
