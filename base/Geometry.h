#pragma once

// Points and rectangles in points, as 64-bit floats. A rectangle does not know its coordinate
// system: each function that takes one says whether it is top-left (item frames read through
// Accessibility, global coordinates) or bottom-left (window and display frames).

namespace trelis {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;

    static constexpr Rect make(double x, double y, double width, double height) {
        return Rect{{x, y}, {width, height}};
    }

    constexpr double minX() const { return origin.x; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double midX() const { return origin.x + size.width / 2; }
    constexpr double minY() const { return origin.y; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr double midY() const { return origin.y + size.height / 2; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    constexpr bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    constexpr bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
};

} // namespace trelis
