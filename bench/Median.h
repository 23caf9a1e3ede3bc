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

// A figure over rounds: the median and the lowest and highest round; zeros
// for no rounds at all.
struct Spread {
    double median, low, high;
};
inline Spread spread(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0};
    std::sort(v.begin(), v.end());
    return {median(v), v.front(), v.back()};
}

}  // namespace bench
