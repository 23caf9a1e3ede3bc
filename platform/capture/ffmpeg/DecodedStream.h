// The first video stream of an opened libavformat input, read and decoded
// picture by picture, each placed on the source's timeline by a
// PictureClock from the stream's own timestamps: what a V4L2 device and a
// network camera share.
//
// Reads that find nothing yet (EAGAIN: a non-blocking device) are tried
// again after a short sleep, asking the stop predicate; a read that the
// input's interrupt callback ended answers Stopped, and its owner tells
// why. A damaged packet costs its picture, not the stream.
//
// Thread: one thread at a time, as its source (FrameSource.h).
#pragma once

#include <string>

#include "platform/capture/FrameSource.h"
#include "platform/capture/ffmpeg/PictureClock.h"
#include "platform/ffmpeg/FfmpegTypes.h"

namespace plat {

class DecodedStream {
public:
    using Read = FrameSource::Read;

    // Takes the opened input, finds its first video stream and opens a
    // decoder for it on one thread (lowDelay: no picture held back for
    // reordering). false with the reason in *error, the input closed.
    bool attach(ffmpeg::InputPtr input, bool lowDelay, std::string* error);
    void close();
    bool open() const { return m_input != nullptr; }
    // The input's own byte stream reached its end (a server that closed
    // the connection); false for an input without one (RTSP).
    bool inputEnded() const { return m_input && m_input->pb && m_input->pb->eof_reached; }

    // The next decoded picture into frame(); *seconds its time on the
    // timeline (0 for the first after attach or restartClock).
    Read next(const FrameSource::Stop& stop, double* seconds, std::string* error);
    void restartClock() { m_clock.restart(m_rate); }

    // The picture next() answered; *haveFrame() says whether it still
    // holds it (a FramePicture may have taken it).
    AVFrame* frame() { return m_frame.get(); }
    bool* haveFrame() { return &m_haveFrame; }

private:
    ffmpeg::InputPtr m_input;
    ffmpeg::CodecContextPtr m_decoder;
    ffmpeg::PacketPtr m_packet;
    ffmpeg::FramePtr m_frame;
    int m_stream = -1;
    AVRational m_timeBase{1, 1};
    double m_rate = 0;
    bool m_draining = false;
    bool m_haveFrame = false;
    PictureClock m_clock;
};

}  // namespace plat
