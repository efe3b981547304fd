#pragma once

// Figures for the table of scripts/bench: each measuring program prints one line per figure,
// "FIGURE<TAB>key<TAB>value<TAB>unit", and anything else it likes around them.

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace askwell::bench {

inline void PrintFigure(std::string_view key, double value, std::string_view unit) {
    std::printf("FIGURE\t%.*s\t%.3f\t%.*s\n", static_cast<int>(key.size()), key.data(), value,
                static_cast<int>(unit.size()), unit.data());
    std::fflush(stdout);
}

// Median of the samples (the mean of the middle two for an even count); 0 for none.
inline double Median(std::vector<double> samples) {
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2.0;
}

} // namespace askwell::bench
