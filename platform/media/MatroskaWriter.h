// One H.263+ video stream into a Matroska file, through libavformat (loaded
// by open, on the calling thread) writing to a file descriptor the caller
// owns: the writer never closes it. Timestamps are milliseconds and only
// grow in the file (one that does not is put 1 ms after the one before).
// Each frame is written once the next one comes, so that it carries its
// true duration; the last keeps the one before it. Every frame goes to the
// file as it is written, in a cluster of its own (some 20 bytes more a
// frame). A failed write is final: the file keeps the frames that reached
// it, which players read (the index that finishing adds is missing then),
// and nothing more is written but the frame time.
//
// The track states the time from one frame to the next (its default
// duration, which readers give as the stream's frame rate): 25 ms in the
// header, until finish writes the frames' own over it in place. That is
// the longest on which every frame has a place of its own: the camera's
// frame time, which the steps are whole multiples of, or where a frame
// came too soon for it, the shortest step.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace plat {

class MatroskaWriter {
public:
    MatroskaWriter() = default;
    // Frees what open made; a file not finished stays as it is.
    ~MatroskaWriter();
    MatroskaWriter(const MatroskaWriter&) = delete;
    MatroskaWriter& operator=(const MatroskaWriter&) = delete;

    // Writes the file's header for a width x height stream to fd, a new
    // file open for writing, which stays the caller's. False with the
    // reason.
    bool open(int fd, int width, int height, std::string* why);
    bool write(const std::uint8_t* data, std::size_t size, bool key, std::int64_t ms, std::string* why);
    // Writes the last frame, the index, the sizes and the frame time, and
    // syncs the file. After a failed write, only the frame time.
    bool finish(std::string* why);
    // Frames in the file (the held one not counted) and where the
    // last one ends, in milliseconds from the first.
    std::uint64_t written() const { return m_written; }
    std::int64_t endMs() const { return m_endMs; }

private:
    bool flushHeld(std::int64_t durationMs, std::string* why);
    // The time from one frame to the next that finish states, in
    // nanoseconds (0 before two frames are in the file).
    std::int64_t frameTimeNs() const;
    // Whether each frame lies within half a frame time (less a millisecond,
    // whatever way a reader rounds) of a place of its own on that grid.
    bool eachHasAPlace(double frameMs) const;
    bool stateFrameTime();
    std::string failure(int code) const;
    static int writeBytes(void* self, const std::uint8_t* data, int size);
    static std::int64_t seekTo(void* self, std::int64_t offset, int whence);

    int m_fd = -1;
    int m_osError = 0;  // of the write that failed
    bool m_failed = false;
    AVFormatContext* m_context = nullptr;
    AVIOContext* m_io = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_headerWritten = false;

    // Where the next write lands, and the file's first bytes as written:
    // the header, where finish finds the frame time to state.
    std::int64_t m_at = 0;
    std::vector<std::uint8_t> m_start;

    std::vector<std::uint8_t> m_held;
    bool m_heldKey = false;
    bool m_holding = false;
    std::int64_t m_heldMs = 0;
    std::int64_t m_lastDuration = 25;
    std::uint64_t m_written = 0;
    std::int64_t m_firstMs = 0;
    std::int64_t m_endMs = 0;
    // Each frame's time in the file, in ms from the first (four bytes a
    // frame: 49 days of them).
    std::vector<std::uint32_t> m_times;
};

}  // namespace plat
