#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace veltrane::views {

// Reduces a long series, addressed by absolute index, to the points worth
// drawing: per bucket of `bucket_size` consecutive values, its lowest and its
// highest value, in the order they occurred. With buckets no wider than a
// pixel column the polyline through these points covers the same pixels as
// the full series. Buckets are aligned to absolute indices, so a scrolling
// window reuses every bucket that was complete before and a new value
// touches one bucket only: drawing costs O(window / bucket_size) per frame
// instead of O(window).
// Plain class; GUI thread only.
class MinMaxEnvelope {
public:
    struct Point {
        std::int64_t index;
        double value;
    };

    // Forgets every bucket. `window` is the largest number of values drawn at
    // once; it sets how many buckets are kept.
    void reset(std::int64_t bucket_size, std::int64_t window);
    std::int64_t bucket_size() const { return m_bucket_size; }

    // Value `index` of the series, indices in increasing order.
    void add(std::int64_t index, double value);

    // The points of the values first ... first + values.size() - 1, which
    // `values` holds, oldest first, into `out` (cleared first). Buckets not
    // yet known are computed from `values` and kept; a partly shown oldest
    // bucket is computed from what is shown.
    void points(std::span<const double> values, std::int64_t first, std::vector<Point>& out);

private:
    struct Bucket {
        std::int64_t number = -1;  // -1: unknown
        std::int64_t last = -1;    // index of the newest value taken in
        double lo = 0.0;
        double hi = 0.0;
        std::int64_t lo_at = 0;
        std::int64_t hi_at = 0;

        void start(std::int64_t n, std::int64_t index, double value);
        void take(std::int64_t index, double value);
    };

    Bucket& slot(std::int64_t number);
    static void append_points(const Bucket& bucket, std::vector<Point>& out);

    std::int64_t m_bucket_size = 1;
    std::vector<Bucket> m_buckets;
};

}  // namespace veltrane::views
