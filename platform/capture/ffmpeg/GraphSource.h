// An FFmpeg filter graph (lavfi:<graph>) as a synthetic FrameSource, on
// libavfilter.
//
// Implements: the graph's first video output delivered, converted with
// libswscale and fitted into any size asked (letterboxed, on the reader)
// up to kLargestSide; its other outputs are
// read and dropped. Every source filter of the graph is paced to its own
// timestamps (a realtime filter after it), so a graph that drops its
// pictures (select=0) costs what making them costs at their rate instead of
// a core: the read then waits inside the graph, which no callback can end.
// Does not: take graphs with unconnected inputs, or deliver audio.
//
// Thread: one thread at a time, the one that opened it (FrameSource.h).
// FFmpeg (libavfilter and what it needs) is loaded by load() or open().
#pragma once

#include <memory>
#include <string>

#include "platform/capture/FrameSource.h"

namespace plat {

class GraphSource final : public FrameSource {
public:
    // Builds the graph (filters that open files or streams open them here)
    // and reads its first picture. Null with the reason in *error.
    // Loads the FFmpeg libraries it needs (FrameSource::load).
    static bool load(std::string* error);
    static std::unique_ptr<GraphSource> open(const std::string& graph, Stop stop, std::string* error);
    ~GraphSource() override;
    GraphSource(const GraphSource&) = delete;
    GraphSource& operator=(const GraphSource&) = delete;

    bool synthetic() const override { return true; }
    int width() const override;
    int height() const override;
    Size scalesUpTo() const override { return {kLargestSide, kLargestSide}; }
    Size ownSize() const override;
    // Any size up to kLargestSide; the graph's pictures are fitted into it.
    bool resize(int width, int height) override;
    Read next(double* seconds, std::string* error) override;
    std::unique_ptr<SourcePicture> takePicture() override;
    // A graph holds no device: it stays as it is.
    void suspend() override {}
    bool resume(std::string* error) override;

private:
    struct State;
    explicit GraphSource(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

}  // namespace plat
