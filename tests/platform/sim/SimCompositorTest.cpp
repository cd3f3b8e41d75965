// The compositor's blur, over pictures whose lines repeat (a card's straight sides, its clear
// margin) and over pictures where none do (a photo).

#include "sim/SimCompositor.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace trelis {
namespace {

struct Field {
    int width = 0, height = 0;
    std::vector<float> values;
    float at(int x, int y) const { return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// A card with round corners at a sub-pixel place, as coverage; or noise over the same box.
Field shapeAt(int width, int height, double left, double top, double side, bool noise) {
    Field field{width, height, std::vector<float>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double cx = std::clamp(x + 0.5, left + 4, left + side - 4) - (x + 0.5);
            const double cy = std::clamp(y + 0.5, top + 4, top + side / 2 - 4) - (y + 0.5);
            const double outside = std::sqrt(cx * cx + cy * cy) - 4;
            float value = static_cast<float>(std::round(255 * std::clamp(0.5 - outside, 0.0, 1.0)));
            if (noise && value > 0) value = static_cast<float>(random() % 256);
            field.values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = value;
        }
    return field;
}

// A blur copies a line that repeats the one before it rather than blurring it again. The same
// picture with a strip of noise past its right and bottom edges repeats no line at all, and is
// blurred line by line; away from the strip (farther than the blur reaches) both come out bit for
// bit the same.
TEST(SimCompositorTest, LinesThatRepeatBlurAsLinesBlurredOneByOne) {
    struct Case {
        std::string name;
        bool noise;
        double sigma;
        bool clampEdges;
    };
    const std::vector<Case> cases{{"card", false, 18, false},
                                  {"card, a small blur", false, 2.5, false},
                                  {"card, edges carried out", false, 9, true},
                                  {"noise", true, 9, false}};
    constexpr int width = 260, height = 200, strip = 8, reach = 64;
    for (const Case& c : cases) {
        Field repeating = shapeAt(width, height, 60.25, 50.5, 90, c.noise);
        Field distinct{width + strip, height + strip, {}};
        distinct.values.assign(static_cast<std::size_t>(distinct.width) * static_cast<std::size_t>(distinct.height), 0.0f);
        std::mt19937 random(5);
        for (int y = 0; y < distinct.height; ++y)
            for (int x = 0; x < distinct.width; ++x)
                distinct.values[static_cast<std::size_t>(y) * static_cast<std::size_t>(distinct.width) + static_cast<std::size_t>(x)] =
                    x < width && y < height ? repeating.at(x, y) : static_cast<float>(random() % 256);
        SimCompositor::blurValues(repeating.values.data(), width, height, c.sigma, c.clampEdges);
        SimCompositor::blurValues(distinct.values.data(), distinct.width, distinct.height, c.sigma, c.clampEdges);
        int differing = 0;
        for (int y = 0; y < height - reach; ++y)
            for (int x = 0; x < width - reach; ++x) {
                const float once = repeating.at(x, y), alone = distinct.at(x, y);
                if (std::memcmp(&once, &alone, sizeof once) != 0) ++differing;
            }
        EXPECT_EQ(differing, 0) << c.name;
        EXPECT_GT(repeating.at(105, 72), 0) << c.name;  // the shape itself, softened
        EXPECT_GT(repeating.at(58, 72), 0) << c.name;   // spread out past its left side
        if (!c.clampEdges) {
            EXPECT_EQ(repeating.at(2, 2), 0) << c.name;  // beyond its reach, still clear
        }
    }
}

// Each column blurred alone down its own copy, three box passes each way as the blur sums them:
// what the blur must come out as, bit for bit, however it lays out the columns it works on.
std::vector<float> blurredColumnByColumn(std::vector<float> values, int width, int height, double sigma, bool clampEdges) {
    const int half = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * 3.14159265358979323846) / 4 + 0.5)) / 2;
    const auto line = [&](std::vector<float>& in, int count, auto at) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            std::vector<float> out(static_cast<std::size_t>(count));
            const auto value = [&](int k) {
                const int inside = std::clamp(k, 0, count - 1);
                return k != inside && !clampEdges ? 0.0f : in[static_cast<std::size_t>(inside)];
            };
            double sum = 0;
            for (int k = -half; k <= half; ++k) sum += value(k);
            for (int k = 0; k < count; ++k) {
                out[static_cast<std::size_t>(k)] = static_cast<float>(sum / (2 * half + 1));
                sum += value(k + half + 1) - value(k - half);
            }
            in = out;
        }
        for (int k = 0; k < count; ++k) at(k) = in[static_cast<std::size_t>(k)];
    };
    const auto cell = [&](int x, int y) -> float& { return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; };
    for (int y = 0; y < height; ++y) {
        std::vector<float> row(values.begin() + static_cast<std::ptrdiff_t>(y) * width, values.begin() + static_cast<std::ptrdiff_t>(y + 1) * width);
        line(row, width, [&](int x) -> float& { return cell(x, y); });
    }
    for (int x = 0; x < width; ++x) {
        std::vector<float> column(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) column[static_cast<std::size_t>(y)] = cell(x, y);
        line(column, height, [&](int y) -> float& { return cell(x, y); });
    }
    return values;
}

// The blur works down the columns over the values themselves: whether its columns repeat or not,
// whether the picture is taller or shorter than the blur's reach, and with the edges clear or
// carried out, it comes out as each column blurred alone.
TEST(SimCompositorTest, ColumnsBlurAsEachColumnAlone) {
    struct Case {
        std::string name;
        bool noise;
        bool everywhere;  // no column like its neighbour
        int height;
        double sigma;
        bool clampEdges;
    };
    const std::vector<Case> cases{{"card", false, false, 200, 18, false},
                                  {"noise on a card", true, false, 200, 9, true},
                                  {"noise everywhere", true, true, 200, 9, false},
                                  {"noise everywhere, edges carried out", true, true, 200, 9, true},
                                  {"shorter than the reach", true, true, 12, 18, false},
                                  {"shorter than the reach, edges carried out", true, true, 12, 18, true}};
    constexpr int width = 150;
    for (const Case& c : cases) {
        Field field = shapeAt(width, c.height, 20.25, 2.5, 110, c.noise);
        std::mt19937 random(3);
        if (c.everywhere)
            for (float& value : field.values) value = static_cast<float>(random() % 256);
        const std::vector<float> expected = blurredColumnByColumn(field.values, width, c.height, c.sigma, c.clampEdges);
        SimCompositor::blurValues(field.values.data(), width, c.height, c.sigma, c.clampEdges);
        EXPECT_EQ(std::memcmp(field.values.data(), expected.data(), expected.size() * sizeof(float)), 0) << c.name;
    }
}

// A picture's blur, channel by channel, comes out byte for byte as its four channels blurred side
// by side and put back together, each colour held within the blurred alpha: over a premultiplied
// card of noise with clear margins, with its edges clear or carried out.
TEST(SimCompositorTest, APictureBlursAsItsFourChannelsBlurredTogether) {
    constexpr int width = 150, height = 110;
    for (const bool clampEdges : {false, true}) {
        cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        unsigned char* pixels = cairo_image_surface_get_data(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        std::mt19937 random(3);
        const Field card = shapeAt(width, height, 20.5, 15.25, 100, false);
        std::vector<std::uint32_t> before(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto alpha = static_cast<std::uint32_t>(card.at(x, y));
                std::uint32_t argb = alpha << 24;
                for (int shift : {16, 8, 0}) argb |= (alpha == 0 ? 0 : static_cast<std::uint32_t>(random() % (alpha + 1))) << shift;
                before[static_cast<std::size_t>(y) * width + x] = argb;
                std::memcpy(pixels + y * stride + x * 4, &argb, 4);
            }
        cairo_surface_mark_dirty(picture);
        SimCompositor::blurPicture(picture, 7, clampEdges);
        cairo_surface_flush(picture);

        const std::size_t count = before.size();
        std::vector<float> channels(count * 4);
        for (std::size_t at = 0; at < count; ++at)
            for (std::size_t c = 0; c < 4; ++c) channels[c * count + at] = static_cast<float>((before[at] >> (24 - 8 * c)) & 0xFF);
        for (std::size_t c = 0; c < 4; ++c) SimCompositor::blurValues(channels.data() + c * count, width, height, 7, clampEdges);
        int differing = 0, coloured = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * width + x;
                const auto byte = [&](std::size_t c, std::uint32_t most) {
                    return std::min(most, static_cast<std::uint32_t>(std::clamp(channels[c * count + at], 0.0f, 255.0f) + 0.5f));
                };
                const std::uint32_t alpha = byte(0, 255);
                const std::uint32_t expected = (alpha << 24) | (byte(1, alpha) << 16) | (byte(2, alpha) << 8) | byte(3, alpha);
                std::uint32_t blurred;
                std::memcpy(&blurred, pixels + y * stride + x * 4, 4);
                if (blurred != expected) ++differing;
                if ((blurred & 0xFFFFFF) != 0) ++coloured;
            }
        EXPECT_EQ(differing, 0) << (clampEdges ? "edges carried out" : "edges clear");
        EXPECT_GT(coloured, width * height / 2);
        cairo_surface_destroy(picture);
    }
}

} // namespace
} // namespace trelis
