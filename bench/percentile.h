#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velorin::bench {

// The value below which `share` (0 to 1) of `values` lie; 1 gives the
// largest, and no values give 0.
inline double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

} // namespace velorin::bench
