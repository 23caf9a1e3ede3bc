// How long a test waits for a condition to come: the deadline it names,
// times PELMORA_TEST_PATIENCE (a whole number, 1 when unset), which
// scripts/memcheck raises for a run many times slower than the plain one.
// For waits only: a bound a test asserts about speed is never scaled.
#pragma once

#include <cstdlib>

namespace testsupport {

inline int PatienceFactor() {
    static const int factor = [] {
        const char* v = std::getenv("PELMORA_TEST_PATIENCE");
        const int n = v ? std::atoi(v) : 1;
        return n >= 1 ? n : 1;
    }();
    return factor;
}

template <class Duration>
Duration Patient(Duration d) {
    return d * PatienceFactor();
}

}  // namespace testsupport
