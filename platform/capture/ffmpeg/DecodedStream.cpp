/*
 * Turns an opened input into a series of decoded, timed pictures. attach() picks the video stream
 * and sets up its decoder, and next() then alternates between asking the decoder for a picture and
 * feeding it packets. The decoder, the input and the draining flag live from one attach() to the
 * next close(), while the packet and frame buffers are kept and reused across both.
 */
#include "platform/capture/ffmpeg/DecodedStream.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

namespace plat {

bool DecodedStream::attach(ffmpeg::InputPtr input, bool lowDelay, std::string* error) {
    // Drops the earlier input first, so a failed attach leaves the stream closed, not on its old
    // input.
    close();
    const ffmpeg::Api& av = ffmpeg::Loaded();
    if (!m_packet) m_packet.reset(av.av_packet_alloc());
    if (!m_frame) m_frame.reset(av.av_frame_alloc());
    if (!m_packet || !m_frame) {
        *error = "out of memory";
        return false;
    }
    AVFormatContext* ctx = input.get();
    const int stream = av.av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        *error = "delivers no video";
        return false;
    }
    AVStream* st = ctx->streams[stream];
    const AVCodec* codec = av.avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        *error = std::string("sends a format this FFmpeg cannot decode (") +
                 av.avcodec_get_name(st->codecpar->codec_id) + ")";
        return false;
    }
    ffmpeg::CodecContextPtr decoder(av.avcodec_alloc_context3(codec));
    if (!decoder || av.avcodec_parameters_to_context(decoder.get(), st->codecpar) < 0) {
        *error = "cannot set up its decoder";
        return false;
    }
    // One thread: frame threads would hold a picture back per thread.
    decoder->thread_count = 1;
    if (lowDelay) decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    const int rc = av.avcodec_open2(decoder.get(), codec, nullptr);
    if (rc < 0) {
        *error = "cannot open its decoder: " + ffmpeg::ErrorText(rc);
        return false;
    }
    // Members are set only once every step has succeeded; on the returns above, input is still the
    // parameter and closes with it.
    m_input = std::move(input);
    m_decoder = std::move(decoder);
    m_stream = stream;
    m_timeBase = st->time_base;
    const AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // A missing rate or one above 1000 counts as unknown: 30000/1001 gives about 29.97, 90000/1
    // gives 0.
    m_rate = (fr.num > 0 && fr.den > 0 && av_q2d(fr) <= 1000) ? av_q2d(fr) : 0;
    m_clock.restart(m_rate);
    return true;
}

void DecodedStream::close() {
    m_decoder.reset();
    m_input.reset();
    m_stream = -1;
    m_haveFrame = false;
    m_draining = false;
}

DecodedStream::Read DecodedStream::next(const FrameSource::Stop& stop, double* seconds, std::string* error) {
    using SteadyClock = std::chrono::steady_clock;
    if (!m_input) {
        *error = "not open";
        return Read::Error;
    }
    const ffmpeg::Api& av = ffmpeg::Loaded();
    m_haveFrame = false;
    av.av_frame_unref(m_frame.get());
    // A source with nothing to deliver yet is asked again after a short
    // sleep, longer once it has had nothing for a while.
    const SteadyClock::time_point waitStart = SteadyClock::now();
    // The decoder is asked before anything is read, since one packet may yield several pictures.
    for (;;) {
        int rc = av.avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (rc == 0) {
            m_haveFrame = true;
            *seconds = m_clock.place(StampSeconds(m_frame->best_effort_timestamp, m_timeBase), SteadyClock::now());
            return Read::Frame;
        }
        if (rc == AVERROR_EOF) return Read::End;
        if (rc != AVERROR(EAGAIN)) {
            *error = "cannot decode: " + ffmpeg::ErrorText(rc);
            return Read::Error;
        }
        // A draining decoder gets no more packets, so reading on would be pointless.
        if (m_draining) return Read::End;
        rc = av.av_read_frame(m_input.get(), m_packet.get());
        if (rc == AVERROR(EAGAIN)) {
            if (stop && stop()) return Read::Stopped;
            // Tries are 2 ms apart for the first 100 ms of this call, then 10 ms apart.
            const bool longWait = SteadyClock::now() - waitStart > std::chrono::milliseconds(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(longWait ? 10 : 2));
            continue;
        }
        if (rc == AVERROR_EXIT) return Read::Stopped;
        if (rc == AVERROR_EOF) {
            m_draining = true;
            // The null packet makes the decoder release the pictures it still holds; the loop
            // returns them one per call, then End.
            av.avcodec_send_packet(m_decoder.get(), nullptr);
            continue;
        }
        if (rc < 0) {
            *error = ffmpeg::ErrorText(rc);
            return Read::Error;
        }
        // Packets of other streams, such as audio, are dropped.
        if (m_packet->stream_index == m_stream) {
            rc = av.avcodec_send_packet(m_decoder.get(), m_packet.get());
            (void)rc;  // a damaged packet costs one picture, not the stream
        }
        // The packet is reused for the next read, so its data must be released each time round.
        av.av_packet_unref(m_packet.get());
    }
}

}  // namespace plat
