// Figures beside their baselines: both are timed in the same process, in
// rounds that alternate between them (the order swaps every round), and each
// is the median of its rounds, so a machine that slows down for a while slows
// both alike. Nothing here is a test: the figures are printed, not asserted.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orvo::bench {

using Clock = std::chrono::steady_clock;

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// One line of the table: the figure, its baseline, their ratio and the goal.
struct Row {
    std::string what;
    double value;
    std::string unit;
    std::string baselineWhat;
    double baseline;
    double goal;  // the largest ratio the goal allows; 0 when the row has none
    std::string note;
};

class Table {
public:
    void Add(Row r) { rows_.push_back(std::move(r)); }
    void Print(const char* title) const {
        std::printf("\n%s\n\n", title);
        std::printf("| figure | measured | baseline (same run) | baseline | ratio | goal |\n");
        std::printf("|---|---:|---|---:|---:|---|\n");
        for (const Row& r : rows_) {
            const double ratio = r.baseline > 0 ? r.value / r.baseline : 0;
            std::string goal = "-";
            if (r.goal > 0) {
                char g[64];
                std::snprintf(g, sizeof g, "<= %.2gx %s", r.goal, ratio <= r.goal ? "met" : "NOT met");
                goal = g;
            }
            if (!r.note.empty()) goal = goal == "-" ? r.note : goal + "; " + r.note;
            if (r.baseline > 0)
                std::printf("| %s | %.3g %s | %s | %.3g %s | %.2fx | %s |\n", r.what.c_str(), r.value, r.unit.c_str(),
                            r.baselineWhat.c_str(), r.baseline, r.unit.c_str(), ratio, goal.c_str());
            else
                std::printf("| %s | %.3g %s | %s | - | - | %s |\n", r.what.c_str(), r.value, r.unit.c_str(),
                            r.baselineWhat.c_str(), goal.c_str());
        }
        std::fflush(stdout);
    }

private:
    std::vector<Row> rows_;
};

// Nanoseconds per call of each, as medians over `rounds` alternating rounds of
// `calls` calls each.
struct Pair {
    double subject;
    double baseline;
};

template <class Subject, class Baseline>
Pair Alternate(Subject&& subject, Baseline&& baseline, int rounds, int calls) {
    std::vector<double> s, b;
    auto time = [calls](auto& f) {
        const auto t0 = Clock::now();
        for (int i = 0; i < calls; ++i) f();
        const auto t1 = Clock::now();
        return std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
    };
    // One round of each first, not counted: caches, pages and lazy set-up.
    time(subject);
    time(baseline);
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            s.push_back(time(subject));
            b.push_back(time(baseline));
        } else {
            b.push_back(time(baseline));
            s.push_back(time(subject));
        }
    }
    return {Median(s), Median(b)};
}

// Keeps a result alive without a branch the compiler could fold away.
inline volatile uint32_t gSink;

}  // namespace orvo::bench
