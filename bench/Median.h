// The figures every benchmark reports: the median of its runs, which a noisy
// shared machine moves far less than the mean, and its tail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

// The upper median; 0 for no figures at all.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The q-quantile (0.99 for the 99th percentile, 1 for the worst); 0 for no
// figures at all.
inline double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())));
    return v[i];
}

}  // namespace bench
