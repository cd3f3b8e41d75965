/*
 * Cuts the dragged view out of its host's bitmap and shows the cut in a small window that follows
 * the pointer. begin keeps the server, window number, offset and size under the host's address;
 * move works out a new frame from them, and end closes the window and drops the entry. For a host
 * with no entry, move and end do nothing.
 */
#include "ViewDragImage.h"

#include "platform/WindowList.h"

#include <cmath>
#include <map>
#include <memory>

namespace trelis::ViewDragImage {

namespace {

// Drawn a little faint, as the system draws a drag's picture.
constexpr double imageAlpha = 0.8;

struct Shown {
    // Borrowed: move and end call through it, so the server must live until the drag has ended.
    WindowServer* server = nullptr;
    WindowNumber window = 0;
    Point offset;  // from the pointer to the picture's top left, window points
    Size size;
};

std::map<const void*, Shown>& shownImages() {
    static std::map<const void*, Shown> images;
    return images;
}

// The picture's frame on screen (y up) for the pointer at a point of the host's window.
Rect frameAt(const Shown& image, Rect window, Point pointer) {
    const double left = window.minX() + pointer.x + image.offset.x;
    // Window points count down from the top, the screen counts up: with maxY 500, pointer y 50 and
    // offset y -10, the top is at 460.
    const double top = window.maxY() - (pointer.y + image.offset.y);
    return Rect::make(left, top - image.size.height, image.size.width, image.size.height);
}

} // namespace

void begin(const void* host, WindowServer& server, const Bitmap& shown, double scale, Rect area, Rect window, Point grab,
           Point pointer) {
    // Closes a picture this host still has up; its entry is overwritten below, and the old window
    // could then no longer be closed.
    end(host);
    if (shown.isEmpty() || area.isEmpty() || scale <= 0) return;
    // Rounds outwards to whole pixels: at scale 2, x from 10.25 to 30.25 is 20.5 to 60.5, so the
    // cut starts at 20 and is 41 wide.
    const int x = static_cast<int>(std::floor(area.minX() * scale)), y = static_cast<int>(std::floor(area.minY() * scale));
    const int width = static_cast<int>(std::ceil(area.maxX() * scale)) - x;
    const int height = static_cast<int>(std::ceil(area.maxY() * scale)) - y;
    auto picture = std::make_shared<Bitmap>(shown.cropped(x, y, width, height));
    if (picture->isEmpty()) return;
    Shown image{&server, 0, {x / scale - grab.x, y / scale - grab.y}, {picture->width / scale, picture->height / scale}};
    WindowSpec spec;
    spec.level = WindowLevel::popUpMenu;
    spec.ignoresMouseEvents = true;
    spec.alpha = imageAlpha;
    spec.frame = frameAt(image, window, pointer);
    image.window = server.create(spec);
    server.setContent(image.window, std::move(picture));
    server.orderFront(image.window);
    shownImages()[host] = image;
}

void move(const void* host, Rect window, Point pointer) {
    const auto found = shownImages().find(host);
    if (found == shownImages().end()) return;
    found->second.server->setFrame(found->second.window, frameAt(found->second, window, pointer));
}

void end(const void* host) {
    const auto found = shownImages().find(host);
    if (found == shownImages().end()) return;
    found->second.server->close(found->second.window);
    shownImages().erase(found);
}

} // namespace trelis::ViewDragImage
