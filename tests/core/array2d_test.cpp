#include <gtest/gtest.h>

#include "core/array2d.h"

using veltrane::Array2D;
using veltrane::Array2DView;

TEST(Array2D, ViewReadsStridedRows) {
    // A 2 x 3 window into 2 x 5 storage, as a ring-buffer read returns it.
    std::vector<double> storage{0, 1, 2, 3, 4, 10, 11, 12, 13, 14};
    Array2DView<double> v(storage.data() + 1, 2, 3, 5);
    EXPECT_EQ(v(0, 0), 1);
    EXPECT_EQ(v(1, 2), 13);
    Array2D copy(v);
    EXPECT_EQ(copy.rows(), 2u);
    EXPECT_EQ(copy.cols(), 3u);
    EXPECT_EQ(copy.row(1)[0], 11);
}
