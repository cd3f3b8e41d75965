#include "sim/SimCaptures.h"

#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <cmath>
#include <set>

namespace trelis {

namespace {

CaptureError notPermitted() {
    return {CaptureError::Code::notPermitted, "The user declined screen recording."};
}

} // namespace

SimCaptures::SimCaptures(const SimDesktop& desktop) : desktop(desktop) {}

bool SimCaptures::preflightScreenCaptureAccess() const {
    std::lock_guard guard(lock);
    return granted;
}

bool SimCaptures::requestScreenCaptureAccess() {
    std::lock_guard guard(lock);
    ++promptCount;
    return granted;
}

void SimCaptures::setGranted(bool isGranted) {
    std::lock_guard guard(lock);
    granted = isGranted;
}

int SimCaptures::prompts() const {
    std::lock_guard guard(lock);
    return promptCount;
}

void SimCaptures::scriptCaptures(std::deque<Outcome> outcomes) {
    std::lock_guard guard(lock);
    script = std::move(outcomes);
}

void SimCaptures::failNextContentFetch() {
    std::lock_guard guard(lock);
    contentFails = true;
}

int SimCaptures::captureCount() const {
    std::lock_guard guard(lock);
    return captures;
}

std::expected<ShareableContent, CaptureError> SimCaptures::content() {
    {
        std::lock_guard guard(lock);
        if (!granted) return std::unexpected(notPermitted());
        if (std::exchange(contentFails, false))
            return std::unexpected(CaptureError{CaptureError::Code::failed, "The shareable content is not available."});
    }
    ShareableContent content;
    for (const auto& display : desktop.activeDisplays()) content.displays.push_back({display.displayID, display.bounds});
    for (const auto& layer : desktop.windowServer().stack()) {
        ShareableWindow window;
        window.windowID = layer.state.number;
        window.title = layer.state.spec.title;
        window.frame = layer.bounds;
        window.layer = layer.state.spec.level;
        // The system's windows have no owning application.
        if (layer.kind == SimWindowServer::Layer::Kind::ordinary || layer.kind == SimWindowServer::Layer::Kind::hiddenBar) {
            auto app = desktop.runningApplication(layer.state.ownerPID);
            window.owningApplication =
                ShareableApplication{layer.state.ownerPID, app && app->bundleIdentifier ? *app->bundleIdentifier : ""};
        }
        content.windows.push_back(std::move(window));
    }
    return content;
}

std::expected<Bitmap, CaptureError> SimCaptures::still(const ContentFilter& filter,
                                                       const CaptureConfiguration& configuration) {
    Outcome outcome = Outcome::picture;
    {
        std::lock_guard guard(lock);
        if (!granted) return std::unexpected(notPermitted());
        ++captures;
        if (!script.empty()) {
            outcome = script.front();
            script.pop_front();
        }
    }
    if (outcome == Outcome::noFrame) return std::unexpected(CaptureError{CaptureError::Code::noFrame, "No frame arrived."});
    if (outcome == Outcome::error)
        return std::unexpected(CaptureError{CaptureError::Code::failed, "The capture stopped with an error."});

    std::optional<Bitmap> picture;
    if (filter.kind == ContentFilter::Kind::window) {
        picture = SimCompositor::composeWindow(desktop, filter.window, configuration.sourceRect, configuration.width,
                                               configuration.height);
    } else {
        SimCompositor::Request request;
        request.displayID = filter.displayID;
        request.area = configuration.sourceRect;
        request.width = configuration.width;
        request.height = configuration.height;
        request.excluded = std::set<WindowNumber>(filter.excludedWindows.begin(), filter.excludedWindows.end());
        picture = SimCompositor::compose(desktop, request);
    }
    if (!picture) return std::unexpected(CaptureError{CaptureError::Code::failed, "The filter names nothing on screen."});
    if (outcome == Outcome::blankFrame) std::fill(picture->bytes.begin(), picture->bytes.end(), 0);
    return std::move(*picture);
}

Task<std::expected<ShareableContent, CaptureError>> SimCaptures::shareableContent() {
    co_return content();
}

Task<std::expected<Bitmap, CaptureError>> SimCaptures::captureImage(ContentFilter filter,
                                                                    CaptureConfiguration configuration) {
    co_return still(filter, configuration);
}

} // namespace trelis
