// Lines for a stream (standard error) that may be slow or full: whoever
// writes hands a line over and goes on; a thread of the writer's own writes
// them, in order, with plain blocking writes. The stream's file description
// is left as it is (no O_NONBLOCK on a description the terminal and the
// parent shell share).
//
// The queue holds at most kCapacity bytes. A line that finds it full is
// dropped and counted; once the stream takes lines again, the count is told
// in the lines' order, as
//   pelmora: N lines could not be written while standard error was full
// A write the stream refuses for good (a closed pipe, a bad descriptor)
// loses its line and the writer goes on with the next.
//
// Thread: any; write() takes the queue's lock and nothing else, and never
// waits for the stream. The thread starts with the first line, on a small
// stack of its own; a thread that cannot start is tried again with the next
// (lines wait in the queue).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class StderrWriter {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    explicit StderrWriter(int fd);
    // Waits for the queue as drain(kDestroyWait) does, then leaves the
    // thread to end by itself (a write blocked for good is not waited for).
    ~StderrWriter();
    StderrWriter(const StderrWriter&) = delete;
    StderrWriter& operator=(const StderrWriter&) = delete;

    // One line, without its newline.
    void write(std::string line);
    // Waits until every line handed over has been written, or until
    // `bound` has passed, or until the stream took nothing for `stuck`.
    // Answers whether all was written.
    bool drain(std::chrono::milliseconds bound, std::chrono::milliseconds stuck = std::chrono::milliseconds(250));
    // Lines dropped for lack of room, since the writer was made.
    std::uint64_t dropped() const;

    static constexpr std::chrono::milliseconds kDestroyWait{500};

    struct Shared;

private:
    static bool Start(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m;
};

}  // namespace plat
