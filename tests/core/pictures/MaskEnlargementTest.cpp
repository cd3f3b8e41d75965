/*
 * Checks the sharpening of a mask that was enlarged to twice its width and height, steered by the
 * small original.
 */
#include "core/pictures/MaskEnlargement.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MaskEnlargement, SizesThatDoNotFitLeaveBigAlone) {
    const Bytes small{0, 255};
    const Bytes big{64, 64, 64, 64, 64, 64, 64};  // 7 bytes, 8 needed
    EXPECT_EQ(MaskEnlargement::sharpenEdges(big, small, 2, 1), big);
    EXPECT_EQ(MaskEnlargement::sharpenEdges(Bytes(8, 64), small, 1, 1), Bytes(8, 64));
    // -1 times -1 is a positive count, so the sides have to be checked before they are multiplied.
    EXPECT_EQ(MaskEnlargement::sharpenEdges(Bytes{}, Bytes{}, -1, -1), Bytes{});
}

TEST(MaskEnlargement, UniformMaskHasNoEdges) {
    const Bytes big(16, 100);
    EXPECT_EQ(MaskEnlargement::sharpenEdges(big, Bytes(4, 100), 2, 2), big);
}

TEST(MaskEnlargement, HardEdgeIsFullySharpened) {
    // small 2 × 1 with the full range: strength 1 everywhere.
    const Bytes big{64, 128, 191, 200,
                    10, 250, 127, 255};
    // Values move away from the middle: 127 drops to 126, 128 rises to 129, and 64 and 191 reach 0
    // and 255.
    EXPECT_EQ(MaskEnlargement::sharpenEdges(big, Bytes{0, 255}, 2, 1),
              (Bytes{0, 129, 255, 255,
                     0, 255, 126, 255}));
}

TEST(MaskEnlargement, SofterEdgeBlends) {
    // A range of 204 (0.8 × 255) gives strength 0.4.
    const Bytes big(8, 64);
    // Full strength turns 64 into 0, so 0.4 leaves 0.6 * 64 = 38.4, stored as 38. The range comes
    // from the small mask, since big is flat.
    EXPECT_EQ(MaskEnlargement::sharpenEdges(big, Bytes{0, 204}, 2, 1), Bytes(8, 38));
    // A range of 178 (under 0.7 × 255) gives nothing.
    EXPECT_EQ(MaskEnlargement::sharpenEdges(big, Bytes{0, 178}, 2, 1), big);
}

} // namespace
} // namespace trelis
