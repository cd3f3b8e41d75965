#include "platform/PNG.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// An opaque picture whose rows vary, so that the encoder's row filters vary too.
Bitmap opaqueSample(int width, int height) {
    Bitmap bitmap = Bitmap::clear(width, height);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            auto* p = &bitmap.bytes[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
            p[0] = static_cast<std::uint8_t>(y % 3 == 0 ? state >> 24 : x);
            p[1] = static_cast<std::uint8_t>(y % 5 == 0 ? state >> 16 : y);
            p[2] = static_cast<std::uint8_t>(x * y);
            p[3] = 255;
        }
    return bitmap;
}

std::vector<char> bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written a band of rows at a time, an opaque picture is the file written whole, byte for byte.
TEST(PNG, AnOpaquePictureWrittenInBandsIsTheFileWrittenWhole) {
    const Bitmap picture = opaqueSample(157, 61);
    test::TempHome home;
    ASSERT_TRUE(PNG::write(picture, home.path() / "whole.png"));
    const auto whole = bytesOf(home.path() / "whole.png");
    for (int rows : {1, 7, 60, 61}) {
        const auto file = home.path() / ("bands-" + std::to_string(rows) + ".png");
        PNG::BandWriter writer;
        ASSERT_TRUE(writer.begin(file, picture.width, picture.height));
        for (int first = 0; first < picture.height; first += rows)
            ASSERT_TRUE(writer.add(picture.cropped(0, first, picture.width, rows)));
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(bytesOf(file), whole) << rows << " rows a band";
    }
}

// A band with a pixel not wholly opaque, or rows missing at the end, write no file, and leave
// nothing behind.
TEST(PNG, APictureNotOpaqueOrNotWholeIsNotWrittenInBands) {
    test::TempHome home;
    const auto file = home.path() / "picture.png";
    Bitmap picture = opaqueSample(40, 20);
    picture.bytes[(5 * 40 + 7) * 4 + 3] = 254;
    {
        PNG::BandWriter writer;
        ASSERT_TRUE(writer.begin(file, 40, 20));
        EXPECT_TRUE(writer.add(picture.cropped(0, 0, 40, 5)));
        auto refused = writer.add(picture.cropped(0, 5, 40, 5));
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("not opaque"), std::string::npos) << refused.error();
    }
    {
        PNG::BandWriter writer;
        ASSERT_TRUE(writer.begin(file, 40, 20));
        EXPECT_TRUE(writer.add(opaqueSample(40, 19)));
        EXPECT_FALSE(writer.finish());
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "neither the file nor a temporary one is left";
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
