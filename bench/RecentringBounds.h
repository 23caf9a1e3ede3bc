// What the steering's re-centring period may be: the operator's pushes are
// judged per 10 ms tick, so a tick late by more than a couple of
// milliseconds already shows as a stuck or jumping joystick.
#pragma once

namespace bench {

struct RecentringBounds {
    double medianMinMs;
    double medianMaxMs;
    double p99MaxMs;
};

inline constexpr RecentringBounds kRecentringBounds{10.0, 11.0, 12.0};

inline bool withinRecentringBounds(double medianMs, double p99Ms) {
    return medianMs >= kRecentringBounds.medianMinMs && medianMs <= kRecentringBounds.medianMaxMs &&
           p99Ms <= kRecentringBounds.p99MaxMs;
}

}  // namespace bench
