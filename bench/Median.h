// The figure every benchmark reports: the median of its runs, which a noisy
// shared machine moves far less than the mean.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The upper median; 0 for no figures at all.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace bench
