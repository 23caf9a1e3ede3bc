#include "tests/support/PacedReader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace e2e {

PacedReader::PacedReader(int fd, Clock::duration perByte) : m_fd(fd), m_perByte(perByte) {
    m_arrivals.reserve(32768);
    m_thread = std::thread([this] { run(); });
}

PacedReader::~PacedReader() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_thread.join();
}

void PacedReader::run() {
    // When the line may start its next character.
    Clock::time_point slot = Clock::now();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_stop) return;
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1 || !(p.revents & POLLIN)) continue;
        // An idle line sends at once; a busy one when the previous character
        // is out. A late wake-up catches up, as the line keeps its rate.
        slot = std::max(slot, Clock::now());
        std::this_thread::sleep_until(slot);
        unsigned char c;
        if (::read(m_fd, &c, 1) != 1) continue;
        slot += m_perByte;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_arrivals.push_back(Arrival{c, Clock::now()});
        }
        m_changed.notify_all();
    }
}

bool PacedReader::waitUntil(const std::function<bool(const std::vector<Arrival>&)>& pred, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lk(m_lock);
    return m_changed.wait_until(lk, deadline, [&] { return pred(m_arrivals); });
}

std::vector<PacedReader::Arrival> PacedReader::arrivals() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_arrivals;
}

}  // namespace e2e
