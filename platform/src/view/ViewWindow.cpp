/*
 * Runs a window whose content is a view tree: the host lays out the content, and the window server
 * orders, focuses and reports on the window. The size comes either from measuring the content or
 * from a fixed content size, and sizes set from code are raised to the minimum. Notices from the
 * server come back through notice(), which turns them into callbacks, a close or a new layout.
 * Closing is final: it gives up the host, so the methods that use the host check the closed flag
 * first.
 */
#include "platform/view/ViewWindow.h"

#include "platform/Displays.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

WindowSpec specFor(const ViewWindowOptions& options) {
    WindowSpec spec;
    spec.level = options.level;
    spec.title = options.title;
    spec.isPanel = options.isPanel;
    spec.styleMask = options.styleMask;
    spec.collectionBehavior = options.collectionBehavior;
    spec.hidesOnDeactivate = options.hidesOnDeactivate;
    spec.opaque = true;
    spec.hasShadow = true;
    spec.minSize = options.minimumSize;
    return spec;
}

} // namespace

ViewWindow::ViewWindow(const DesktopServices& services, ViewWindowOptions options, View root)
    : services(services), settings(std::move(options)), self(std::make_shared<ViewWindow*>(this)) {
    host = std::make_unique<ViewHost>(services, specFor(settings), std::move(root), settings.environment);
    number = host->window();
    // A fixed content size wins over measuring, and the minimum wins over both: a fixed width of
    // 200 with a minimum of 300 opens 300 wide.
    const Size size = settings.contentSize ? *settings.contentSize : fittedSize();
    host->setFrame(Rect::make(0, 0, std::max(size.width, settings.minimumSize.width),
                              std::max(size.height, settings.minimumSize.height)));
    // The weak reference makes a notice that arrives after this object is gone do nothing.
    services.windowServer->setNoticeHandler(window(), [weak = std::weak_ptr<ViewWindow*>(self)](WindowNotice notice) {
        if (auto owner = weak.lock()) (*owner)->notice(notice);
    });
}

ViewWindow::~ViewWindow() {
    if (!closed) services.windowServer->setNoticeHandler(window(), {});
}

Size ViewWindow::fittedSize() {
    const Size ideal = host->sizeThatFits({});
    const auto fit = [&](double length, double minimum) {
        // A length that isn't finite becomes largestFit; others are rounded up so that no fraction
        // of the content is cut off. The upper bound is raised to the minimum because std::clamp
        // needs its low bound not to exceed its high one.
        return std::clamp(std::isfinite(length) ? std::ceil(length) : largestFit, minimum, std::max(minimum, largestFit));
    };
    return {fit(ideal.width, settings.minimumSize.width), fit(ideal.height, settings.minimumSize.height)};
}

void ViewWindow::setRoot(View root) {
    if (closed) return;
    host->setRoot(std::move(root));
    // With a fixed content size the new root is laid out in the frame as it stands.
    if (settings.contentSize) return;
    const Size size = fittedSize();
    const Rect now = frame();
    // The top left corner stays put, as a window that grows downwards.
    if (size != now.size) host->setFrame(Rect::make(now.minX(), now.maxY() - size.height, size.width, size.height));
}

void ViewWindow::setFrame(Rect next) {
    if (closed) return;
    const Size minimum = settings.minimumSize;
    host->setFrame(Rect::make(next.minX(), next.minY(), std::max(next.width(), minimum.width),
                              std::max(next.height(), minimum.height)));
}

void ViewWindow::setContentSize(Size size) {
    if (closed) return;
    // Storing the size ends fitting to the content: later calls of setRoot() no longer resize the
    // window.
    settings.contentSize = size;
    const Rect now = frame();
    setFrame(Rect::make(now.minX(), now.maxY() - size.height, size.width, size.height));
}

void ViewWindow::center() {
    if (closed) return;
    if (!services.displays) return;
    const auto screen = services.displays->mainScreen();
    if (!screen) return;
    const Rect area = screen->visibleFrame;
    const Rect now = frame();
    // Rounding puts the origin on whole points: a width of 401 in an area from 0 to 1440 gives
    // 519.5, rounded to 520.
    setFrame(Rect::make(std::round(area.midX() - now.width() / 2), std::round(area.midY() - now.height() / 2), now.width(),
                        now.height()));
}

void ViewWindow::makeKeyAndOrderFront() {
    if (closed) return;
    services.windowServer->orderFront(window());
    services.windowServer->makeKey(window());
}

void ViewWindow::orderFrontRegardless() {
    if (!closed) services.windowServer->orderFront(window());
}

void ViewWindow::orderOut() {
    if (!closed) services.windowServer->orderOut(window());
}

void ViewWindow::miniaturize() {
    if (!closed) services.windowServer->miniaturize(window());
}

void ViewWindow::close() {
    if (closed) return;
    // Set before the callback, so a close() called from within onWillClose returns at once and the
    // callback runs only once.
    closed = true;
    if (onWillClose) onWillClose();
    services.windowServer->setNoticeHandler(window(), {});
    services.windowServer->orderOut(window());
    // The host outlives this call until the run loop's next turn, since a control inside its own
    // views may be what closes the window. The member is null from here on.
    RunLoop::main().post([released = std::shared_ptr<ViewHost>(std::move(host))] {});
}

bool ViewWindow::isVisible() const {
    if (closed) return false;
    const auto state = services.windowServer->window(window());
    return state && state->onScreen;
}

bool ViewWindow::isKey() const { return !closed && services.windowServer->keyWindow() == window(); }
bool ViewWindow::isMain() const { return !closed && services.windowServer->mainWindow() == window(); }
bool ViewWindow::isMiniaturized() const { return !closed && services.windowServer->isMiniaturized(window()); }

std::optional<std::uint32_t> ViewWindow::screen() const { return services.windowServer->displayOf(window()); }

void ViewWindow::notice(WindowNotice notice) {
    std::function<void()>* callback = nullptr;
    switch (notice) {
    case WindowNotice::didBecomeKey: callback = &onDidBecomeKey; break;
    case WindowNotice::didResignKey: callback = &onDidResignKey; break;
    case WindowNotice::didChangeScreen: callback = &onDidChangeScreen; break;
    // The close button takes the same path as a close from code, onWillClose included.
    case WindowNotice::closeButton: close(); return;
    case WindowNotice::didResize:
        // The person's size stands: the content is laid out in it.
        if (const auto state = services.windowServer->window(window()); state && !closed) host->setFrame(state->spec.frame);
        return;
    default: break;
    }
    if (callback && *callback) (*callback)();
}

} // namespace trelis
