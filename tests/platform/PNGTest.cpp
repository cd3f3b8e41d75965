#include "platform/PNG.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace trelis {
namespace {

// Opaque and fully clear pixels survive a round trip exactly (partly clear ones lose precision to
// the file's straight alpha).
Bitmap sample() {
    Bitmap bitmap = Bitmap::clear(3, 2);
    const std::uint8_t pixels[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                      {0, 0, 0, 0},       {10, 20, 30, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < 6; ++i) std::copy(pixels[i], pixels[i] + 4, &bitmap.bytes[static_cast<std::size_t>(i) * 4]);
    return bitmap;
}

TEST(PNG, RoundTripsThroughMemoryAndFilesAndEncodesTheSameBytesEveryTime) {
    auto encoded = PNG::encode(sample());
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, *PNG::encode(sample()));
    EXPECT_EQ(PNG::decode(*encoded), sample());

    test::TempHome home;
    const auto file = home.path() / "picture.png";
    ASSERT_TRUE(PNG::write(sample(), file));
    EXPECT_EQ(PNG::read(file), sample());
}

TEST(PNG, FailuresSayWhatFailed) {
    EXPECT_FALSE(PNG::encode(Bitmap{}));
    EXPECT_FALSE(PNG::encode(Bitmap{2, 2, std::vector<std::uint8_t>(3)}));
    const std::vector<std::uint8_t> garbage{0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(PNG::decode(garbage));

    test::TempHome home;
    auto written = PNG::write(sample(), home.path() / "missing" / "picture.png");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("missing/picture.png"), std::string::npos) << written.error();
    EXPECT_NE(written.error().find("No such file"), std::string::npos) << written.error();
    EXPECT_FALSE(PNG::read(home.path() / "absent.png"));
}

// A few bytes that claim a 20000 × 20000 picture must not make the reader allocate for it.
TEST(PNG, AHeaderClaimingAHugePictureIsRefusedBeforeReading) {
    auto encoded = PNG::encode(sample());
    ASSERT_TRUE(encoded);
    auto claim = *encoded;
    for (std::size_t at : {16u, 20u}) {  // width, then height, big-endian after "IHDR"
        claim[at] = 0, claim[at + 1] = 0, claim[at + 2] = 0x4e, claim[at + 3] = 0x20;
    }
    auto decoded = PNG::decode(claim);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().find("too large"), std::string::npos) << decoded.error();
}

} // namespace
} // namespace trelis
