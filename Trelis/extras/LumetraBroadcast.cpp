/*
 * Reads the effective appearance of the attached status item's button, settles it as dark or light
 * and posts that answer to other processes. Appearance and occlusion changes lead to evaluate,
 * which posts only when the answer differs from the one kept in isDark. A request goes straight to
 * post, which repeats the kept answer. Observer callbacks are passed on to the main run loop,
 * where they run only if the object is still alive.
 */
#include "Trelis/extras/LumetraBroadcast.h"

#include "platform/RunLoop.h"

namespace trelis {

std::shared_ptr<LumetraBroadcast> LumetraBroadcast::make(DesktopServices desktop, std::string bundleID) {
    std::shared_ptr<LumetraBroadcast> self(new LumetraBroadcast(desktop, std::move(bundleID)));
    // The observers are added here and not in the constructor, because a weak pointer needs a
    // shared owner to exist first.
    std::weak_ptr<LumetraBroadcast> weak = self;
    auto onMain = [weak](void (LumetraBroadcast::*step)()) {
        return [weak, step] {
            RunLoop::main().post([weak, step] {
                if (auto strong = weak.lock()) ((*strong).*step)();
            });
        };
    };
    if (auto* center = desktop.distributedCenter)
        self->requestObserver = center->addObserver(request, onMain(&LumetraBroadcast::post));
    // Any window of ours: the bar's own is among them.
    if (auto* center = desktop.defaultCenter)
        self->occlusionObserver =
            center->addObserver(WindowNotification::didChangeOcclusionState, onMain(&LumetraBroadcast::evaluate));
    return self;
}

LumetraBroadcast::LumetraBroadcast(DesktopServices desktop, std::string bundleID)
    : desktop(desktop), bundleID(bundleID.empty() ? "app.vesk9.Trelis" : std::move(bundleID)) {}

LumetraBroadcast::~LumetraBroadcast() {
    if (desktop.distributedCenter && requestObserver) desktop.distributedCenter->removeObserver(*requestObserver);
    if (desktop.defaultCenter && occlusionObserver) desktop.defaultCenter->removeObserver(*occlusionObserver);
}

void LumetraBroadcast::attach(std::shared_ptr<StatusItem> item) {
    RunLoop::assertMainThread();
    button = item;
    observation = {};
    if (item)
        observation = item->observeEffectiveAppearance([weak = weak_from_this()] {
            RunLoop::main().post([weak] {
                if (auto self = weak.lock()) self->evaluate();
            });
        });
    evaluate();
}

void LumetraBroadcast::detach() {
    RunLoop::assertMainThread();
    observation = {};
    button.reset();
}

void LumetraBroadcast::evaluate() {
    RunLoop::assertMainThread();
    auto item = button.lock();
    if (!item || !item->button()) return;
    // A hidden or covered bar says nothing about its ink.
    auto frame = item->windowFrame();
    if (!frame || !(frame->height() > 0) || item->windowVisible() != true) return;
    auto appearance = item->effectiveAppearance();
    bool dark = false;
    // An appearance name other than these two leaves the last answer as it was.
    if (appearance == "NSAppearanceNameVibrantDark") dark = true;
    else if (appearance != "NSAppearanceNameVibrantLight") return;
    // An empty isDark equals neither value, so the first answer is posted too.
    if (isDark == dark) return;
    isDark = dark;
    post();
}

void LumetraBroadcast::post() {
    RunLoop::assertMainThread();
    // Before a first answer has been reached, a request gets no reply.
    if (!isDark || !desktop.distributedCenter) return;
    desktop.distributedCenter->post(Notification{changed, std::string(*isDark ? "dark" : "light") + " " + bundleID, {}});
}

} // namespace trelis
