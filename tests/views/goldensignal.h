#pragma once

// The golden signal of scripts/golden_signal.py, generated the same way, and
// a reader for the files the golden scripts write under tests/data/.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace veltrane::test {

inline std::vector<double> golden_signal(long long total) {
    constexpr double fs = 48000.0;
    const double T = static_cast<double>(total) / fs;
    std::vector<double> x(static_cast<std::size_t>(total));
    std::uint32_t s = 12345;
    const long long edge = total / 8;
    for (long long n = 0; n < total; ++n) {
        s = 1664525u * s + 1013904223u;
        const double t = static_cast<double>(n) / fs;
        const double step = static_cast<double>((n / 6000) % 5);
        const double tone =
            std::pow(10.0, -(6.0 + 12.0 * step) / 20.0) * std::sin(2.0 * std::numbers::pi * 1000.0 * t);
        const double chirp =
            0.1 * std::sin(2.0 * std::numbers::pi * (100.0 * t + (16000.0 - 100.0) * t * t / (2.0 * T)));
        const double noise = (static_cast<double>(s) / 4294967296.0 - 0.5) * 2e-4;
        x[static_cast<std::size_t>(n)] = n < edge || n >= total - edge ? 0.0 : tone + chirp + noise;
    }
    return x;
}

// One set-up of a golden file: its 'setup' key=value pairs and the lines
// that follow it up to the next, split into words.
struct GoldenSetup {
    std::map<std::string, double> keys;
    std::vector<std::vector<std::string>> lines;
    double operator[](const std::string& key) const { return keys.at(key); }
};

inline std::vector<GoldenSetup> read_golden(const std::string& name) {
    std::ifstream in(source_dir() + "/tests/data/" + name);
    std::vector<GoldenSetup> setups;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::vector<std::string> split;
        for (std::string w; words >> w;)
            split.push_back(w);
        if (split.front() == "setup") {
            GoldenSetup& s = setups.emplace_back();
            for (std::size_t i = 1; i < split.size(); ++i) {
                const auto eq = split[i].find('=');
                s.keys[split[i].substr(0, eq)] = std::stod(split[i].substr(eq + 1));
            }
        } else if (!setups.empty()) {
            setups.back().lines.push_back(std::move(split));
        }
    }
    return setups;
}

}  // namespace veltrane::test
