// Implements MatroskaWriter on libavformat's Matroska muxer with an I/O
// context of our own, so the file is the one we created exclusively and a
// failed write keeps the OS's reason. Does not: write audio, or seek
// anywhere but in its own file.
#include "platform/media/MatroskaWriter.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/ffmpeg/FfmpegLibrary.h"

namespace plat {

namespace {
constexpr int kIoBufferBytes = 64 * 1024;
}  // namespace

MatroskaWriter::~MatroskaWriter() {
    const ffmpeg::Api& av = ffmpeg::Loaded();
    if (m_packet) av.av_packet_free(&m_packet);
    if (m_context) {
        m_context->pb = nullptr;
        av.avformat_free_context(m_context);
    }
    if (m_io) {
        // The context may have swapped its buffer; the one it holds is ours.
        av.av_free(m_io->buffer);
        m_io->buffer = nullptr;
        av.avio_context_free(&m_io);
    }
}

int MatroskaWriter::writeBytes(void* self, const std::uint8_t* data, int size) {
    auto* w = static_cast<MatroskaWriter*>(self);
    if (w->m_failed) return AVERROR(w->m_osError ? w->m_osError : EIO);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(w->m_fd, data + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            w->m_osError = n < 0 ? errno : ENOSPC;
            w->m_failed = true;
            return AVERROR(w->m_osError);
        }
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t MatroskaWriter::seekTo(void* self, std::int64_t offset, int whence) {
    auto* w = static_cast<MatroskaWriter*>(self);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(w->m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(w->m_fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

std::string MatroskaWriter::failure(int code) const {
    if (m_failed) return std::strerror(m_osError);
    return ffmpeg::ErrorText(code);
}

bool MatroskaWriter::open(int fd, int width, int height, std::string* why) {
    m_fd = fd;
    std::string error;
    const ffmpeg::Api* av = ffmpeg::Load(ffmpeg::Use::Container, &error);
    if (!av) {
        *why = error;
        return false;
    }
    if (av->avformat_alloc_output_context2(&m_context, nullptr, "matroska", nullptr) < 0 || !m_context) {
        *why = "libavformat has no Matroska muxer";
        return false;
    }
    auto* buffer = static_cast<unsigned char*>(av->av_malloc(kIoBufferBytes));
    if (!buffer) {
        *why = "out of memory";
        return false;
    }
#if PELMORA_AVIO_WRITE_CONST
    auto write = [](void* self, const std::uint8_t* data, int size) { return writeBytes(self, data, size); };
#else
    auto write = [](void* self, std::uint8_t* data, int size) { return writeBytes(self, data, size); };
#endif
    m_io = av->avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, write, &MatroskaWriter::seekTo);
    if (!m_io) {
        av->av_free(buffer);  // not the context's yet
        *why = "out of memory";
        return false;
    }
    m_io->seekable = AVIO_SEEKABLE_NORMAL;
    m_context->pb = m_io;
    m_context->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVStream* stream = av->avformat_new_stream(m_context, nullptr);
    m_packet = av->av_packet_alloc();
    if (!stream || !m_packet) {
        *why = "out of memory";
        return false;
    }
    stream->time_base = AVRational{1, 1000};
    AVCodecParameters* p = stream->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_H263P;
    p->width = width;
    p->height = height;
    p->format = AV_PIX_FMT_YUV420P;
    p->sample_aspect_ratio = AVRational{1, 1};

    const int r = av->avformat_write_header(m_context, nullptr);
    if (r < 0 || m_failed) {
        *why = "cannot write the file's header: " + failure(r);
        return false;
    }
    av->avio_flush(m_io);
    if (m_failed) {
        *why = "cannot write the file's header: " + failure(0);
        return false;
    }
    m_headerWritten = true;
    m_timeBaseDen = stream->time_base.den > 0 ? stream->time_base.den : 1000;
    return true;
}

bool MatroskaWriter::flushHeld(std::int64_t durationMs, std::string* why) {
    if (!m_holding) return true;
    const ffmpeg::Api& av = ffmpeg::Loaded();
    if (av.av_new_packet(m_packet, static_cast<int>(m_held.size())) < 0) {
        *why = "out of memory";
        return false;
    }
    std::memcpy(m_packet->data, m_held.data(), m_held.size());
    m_packet->pts = m_heldMs;
    m_packet->dts = m_heldMs;
    m_packet->duration = durationMs;
    m_packet->flags = m_heldKey ? AV_PKT_FLAG_KEY : 0;
    m_packet->stream_index = 0;
    av.av_packet_rescale_ts(m_packet, AVRational{1, 1000}, m_context->streams[0]->time_base);
    const int r = av.av_write_frame(m_context, m_packet);
    av.av_packet_unref(m_packet);
    m_holding = false;
    // Each frame to the file at once, in a cluster of its own (a flush
    // closes the muxer's cluster): what the writer counts is on the disk.
    if (r >= 0 && av.av_write_frame(m_context, nullptr) >= 0) av.avio_flush(m_io);
    if (r < 0 || m_failed) {
        *why = failure(r);
        return false;
    }
    ++m_written;
    m_endMs = m_heldMs + durationMs;
    return true;
}

bool MatroskaWriter::write(const std::uint8_t* data, std::size_t size, bool key, std::int64_t ms, std::string* why) {
    if (!m_headerWritten || m_failed) {
        *why = "the file is not open";
        return false;
    }
    if (m_holding) {
        // Timestamps only grow.
        if (ms <= m_heldMs) ms = m_heldMs + 1;
        m_lastDuration = ms - m_heldMs;
        if (!flushHeld(m_lastDuration, why)) return false;
    }
    m_held.assign(data, data + size);
    m_heldKey = key;
    m_heldMs = ms;
    m_holding = true;
    return true;
}

bool MatroskaWriter::finish(std::string* why) {
    bool ok = m_headerWritten && !m_failed;
    if (ok) ok = flushHeld(m_lastDuration, why);
    if (ok) {
        const ffmpeg::Api& av = ffmpeg::Loaded();
        const int r = av.av_write_trailer(m_context);
        if (r >= 0 && !m_failed) av.avio_flush(m_io);
        if (r < 0 || m_failed) {
            *why = "cannot finish the file: " + failure(r);
            ok = false;
        }
    }
    if (ok && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        *why = std::string("cannot finish the file: ") + std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace plat
