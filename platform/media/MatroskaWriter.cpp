// Implements MatroskaWriter on libavformat's Matroska muxer with an I/O
// context of our own, so the file is the one we created exclusively and a
// failed write keeps the OS's reason, and the frame time stated over the
// header's by reading the header as it was written. Does not: write audio,
// or seek anywhere but in its own file.
#include "platform/media/MatroskaWriter.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ffmpeg/FfmpegLibrary.h"

namespace plat {

namespace {
constexpr int kIoBufferBytes = 64 * 1024;
// The header lies in the file's first bytes; a copy of them as written
// finds the frame time again without reading the file back.
constexpr std::size_t kStartBytes = 64 * 1024;
// The frame time the header states until finish knows the frames' own: the
// preview's 40 frames a second. Four bytes wide, as every later one is.
constexpr int kHeaderFrameMs = 25;
constexpr double kMaxFrameNs = 4294967295.0;

constexpr std::uint32_t kSegmentId = 0x18538067;
constexpr std::uint32_t kTracksId = 0x1654AE6B;
constexpr std::uint32_t kTrackEntryId = 0xAE;
constexpr std::uint32_t kDefaultDurationId = 0x23E383;
constexpr std::uint32_t kCrc32Id = 0xBF;

// An EBML element in a byte run: its id and where its payload lies. The end
// of an element of unknown size, or one running past the bytes there are,
// is the end of what was searched.
struct Element {
    std::uint32_t id = 0;
    std::size_t data = 0;
    std::size_t end = 0;
    bool whole = false;  // its payload lies within the bytes searched
};

// The variable-length number at `at` (1 to `most` bytes, its length told
// by the first byte's leading zeros). keepMarker: an id keeps the length
// bits; a size does not, and one of all ones is unknown.
bool ReadNumber(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t limit, int most, bool keepMarker,
                std::uint64_t* value, std::size_t* length, bool* unknown) {
    if (at >= limit) return false;
    const std::uint8_t first = b[at];
    int n = 1;
    while (n <= most && !(first & (0x80 >> (n - 1)))) ++n;
    if (n > most || limit - at < static_cast<std::size_t>(n)) return false;
    const std::uint8_t valueBits = static_cast<std::uint8_t>(0xFF >> n);
    std::uint64_t v = keepMarker ? first : (first & valueBits);
    bool ones = (first & valueBits) == valueBits;
    for (int i = 1; i < n; ++i) {
        v = (v << 8) | b[at + i];
        ones = ones && b[at + i] == 0xFF;
    }
    *value = v;
    *length = static_cast<std::size_t>(n);
    *unknown = !keepMarker && ones;
    return true;
}

bool ReadElement(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t limit, Element* e) {
    std::uint64_t id = 0, size = 0;
    std::size_t idLength = 0, sizeLength = 0;
    bool unknown = false;
    if (!ReadNumber(b, at, limit, 4, true, &id, &idLength, &unknown)) return false;
    if (!ReadNumber(b, at + idLength, limit, 8, false, &size, &sizeLength, &unknown)) return false;
    e->id = static_cast<std::uint32_t>(id);
    e->data = at + idLength + sizeLength;
    e->whole = !unknown && size <= limit - e->data;
    e->end = e->whole ? e->data + static_cast<std::size_t>(size) : limit;
    return true;
}

// The first element `id` among those from `from` to `to`.
bool FindElement(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to, std::uint32_t id, Element* out) {
    Element e;
    for (std::size_t at = from; at < to && ReadElement(b, at, to, &e); at = e.end) {
        if (e.id == id) {
            *out = e;
            return true;
        }
        if (!e.whole) return false;
    }
    return false;
}

// CRC-32 of IEEE 802.3 (reflected), as Matroska's CRC-32 element holds it.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}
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
        if (w->m_at >= 0 && static_cast<std::uint64_t>(w->m_at) < kStartBytes) {
            const std::size_t from = static_cast<std::size_t>(w->m_at);
            const std::size_t upto = std::min(kStartBytes, from + static_cast<std::size_t>(n));
            if (w->m_start.size() < upto) w->m_start.resize(upto);
            std::memcpy(w->m_start.data() + from, data + done, upto - from);
        }
        w->m_at += n;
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
    if (at < 0) return AVERROR(errno);
    w->m_at = static_cast<std::int64_t>(at);
    return w->m_at;
}

std::string MatroskaWriter::failure(int code) const {
    // The OS's reason goes first: a write can fail inside a library call that still returns
    // success, and then code says nothing.
    if (m_failed) return std::strerror(m_osError);
    return ffmpeg::ErrorText(code);
}

bool MatroskaWriter::open(int fd, int width, int height, std::string* why) {
    m_fd = fd;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    m_at = at < 0 ? 0 : static_cast<std::int64_t>(at);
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
    // Makes the muxer write the default duration, which finish corrects.
    stream->avg_frame_rate = AVRational{1000, kHeaderFrameMs};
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
    if (m_written == 0) m_firstMs = m_heldMs;
    m_times.push_back(static_cast<std::uint32_t>(std::min<std::int64_t>(m_heldMs - m_firstMs, UINT32_MAX)));
    ++m_written;
    m_endMs = m_heldMs + durationMs;
    return true;
}

bool MatroskaWriter::eachHasAPlace(double frameMs) const {
    const double slack = frameMs / 2 - 1;
    std::int64_t last = -1;
    for (const std::uint32_t t : m_times) {
        const double at = static_cast<double>(t) / frameMs;
        const std::int64_t place = std::llround(at);
        if (place <= last || std::fabs(at - static_cast<double>(place)) * frameMs > slack) return false;
        last = place;
    }
    return true;
}

std::int64_t MatroskaWriter::frameTimeNs() const {
    if (m_times.size() < 2) return 0;
    std::vector<std::int64_t> steps;
    steps.reserve(m_times.size() - 1);
    for (std::size_t i = 1; i < m_times.size(); ++i) steps.push_back(std::int64_t{m_times[i]} - m_times[i - 1]);
    std::sort(steps.begin(), steps.end());
    // A camera's frames lie on a grid of its frame time, a step as many
    // frame times as it rounds to (more than one where the recorder got
    // none of the frames between). Which steps are one frame is not told by
    // which are most: on a busy machine most span a frame dropped. So each
    // run of steps up to half as long again as its shortest (one frame and
    // the camera's jitter, when the shortest is one) offers its median as
    // the frame time, and the span over the places that counts as the time
    // to state. The longest on which every frame has a place of its own is
    // stated; on the shortest step each has one.
    double best = static_cast<double>(steps.front());
    const double spanMs = static_cast<double>(m_times.back());
    for (std::size_t from = 0; from < steps.size();) {
        std::size_t to = from;
        while (to < steps.size() && 2 * steps[to] < 3 * steps[from]) ++to;
        const double step = static_cast<double>(steps[from + (to - from - 1) / 2]);
        from = to;
        double places = 0;
        for (const std::int64_t s : steps) places += std::max(1.0, std::round(static_cast<double>(s) / step));
        const double ms = spanMs / places;
        if (ms > best && eachHasAPlace(ms)) best = ms;
    }
    return std::llround(std::min(best * 1e6, kMaxFrameNs));
}

// Finds the track's default duration in the header as written and puts the
// frames' own in its place, with the CRC of the tracks when they carry one.
// Nothing is changed in a file whose header is not as expected. False, with
// errno, when the write failed.
bool MatroskaWriter::stateFrameTime() {
    const std::int64_t ns = frameTimeNs();
    if (ns <= 0) return true;
    std::vector<std::uint8_t>& b = m_start;
    Element segment, tracks, entry, duration, crc;
    if (!FindElement(b, 0, b.size(), kSegmentId, &segment) ||
        !FindElement(b, segment.data, segment.end, kTracksId, &tracks) || !tracks.whole ||
        !FindElement(b, tracks.data, tracks.end, kTrackEntryId, &entry) || !entry.whole ||
        !FindElement(b, entry.data, entry.end, kDefaultDurationId, &duration) || !duration.whole)
        return true;
    const std::size_t width = duration.end - duration.data;
    if (width < 1 || width > 8 || (width < 8 && static_cast<std::uint64_t>(ns) >> (8 * width) != 0)) return true;
    for (std::size_t k = 0; k < width; ++k)
        b[duration.data + k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(ns) >> (8 * (width - 1 - k)));
    if (ReadElement(b, tracks.data, tracks.end, &crc) && crc.id == kCrc32Id && crc.whole && crc.end - crc.data == 4) {
        const std::uint32_t sum = Crc32(b.data() + crc.end, tracks.end - crc.end);
        for (int k = 0; k < 4; ++k) b[crc.data + k] = static_cast<std::uint8_t>(sum >> (8 * k));
    }
    for (std::size_t at = tracks.data; at < tracks.end;) {
        const ssize_t n = ::pwrite(m_fd, b.data() + at, tracks.end - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the new frame and holds it, after writing out the one before. Frames at 0, 40 and 80 ms:
// the call for 40 writes frame 0 with duration 40, the call for 80 writes frame 40, and finish
// writes frame 80 with the last duration, 40. A single frame gets the initial 25.
bool MatroskaWriter::write(const std::uint8_t* data, std::size_t size, bool key, std::int64_t ms, std::string* why) {
    if (!m_headerWritten || m_failed) {
        *why = "the file is not open";
        return false;
    }
    if (m_holding) {
        // Timestamps only grow.
        if (ms <= m_heldMs) ms = m_heldMs + 1;
        // After the adjustment this is at least 1: a frame at 90 following one at 100 moves to 101
        // and gives a duration of 1.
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
    // In place, so even a full disk takes it: what is there plays at its
    // own rate.
    if (m_headerWritten && !stateFrameTime() && ok) {
        *why = std::string("cannot finish the file: ") + std::strerror(errno);
        ok = false;
    }
    if (ok && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        *why = std::string("cannot finish the file: ") + std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace plat
