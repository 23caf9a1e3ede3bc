// The process out of file descriptors while the object lives: the limit
// lowered to at most 256 (so that taking them all is quick) and every
// descriptor under it taken, but `spare` left free; the descriptors and the
// limit given back when it goes, or at giveBack().
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace testsupport {

class DescriptorShortage {
public:
    explicit DescriptorShortage(std::size_t spare = 0) {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0) return;
        rlimit low = m_saved;
        low.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 256);
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
        m_limit = low.rlim_cur;
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            m_held.push_back(fd);
        }
        for (std::size_t i = 0; i < spare && !m_held.empty(); ++i) {
            ::close(m_held.back());
            m_held.pop_back();
        }
    }
    ~DescriptorShortage() { giveBack(); }
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;

    // Whether the shortage holds: the limit lowered and descriptors taken.
    bool holds() const { return m_limit > 0 && !m_held.empty(); }
    // The limit while it holds (ulimit -n).
    rlim_t limit() const { return m_limit; }

    void giveBack() {
        if (m_limit == 0) return;
        for (int fd : m_held) ::close(fd);
        m_held.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
        m_limit = 0;
    }

private:
    rlimit m_saved{};
    rlim_t m_limit = 0;
    std::vector<int> m_held;
};

}  // namespace testsupport
