// The mount's end of a serial line on the master side of a pseudo-terminal:
// it takes the bytes as a line of a given speed carries them, one byte a
// character time while bytes wait and the next at once after an idle spell,
// on a thread of its own, and keeps every byte with the moment it was taken.
// A pseudo-terminal alone hands bytes over at memory speed; this reader makes
// the program's transmit path meet the pace of a real line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace e2e {

class PacedReader {
public:
    using Clock = std::chrono::steady_clock;
    struct Arrival {
        unsigned char byte;
        Clock::time_point at;
    };

    // Starts reading fd (non-blocking; the caller keeps it open for the
    // reader's life) at one byte per perByte.
    PacedReader(int fd, Clock::duration perByte);
    ~PacedReader();
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    // Waits until pred, given every byte taken so far, holds or the deadline
    // passes; answers pred's last answer.
    bool waitUntil(const std::function<bool(const std::vector<Arrival>&)>& pred, Clock::time_point deadline);
    std::vector<Arrival> arrivals() const;

private:
    void run();

    int m_fd;
    Clock::duration m_perByte;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Arrival> m_arrivals;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace e2e
