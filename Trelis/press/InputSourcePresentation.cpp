/*
 * Keeps the selected keyboard input source's name and icon in two observed values that views read.
 * `shared` makes the instance, whose constructor does the first read, and then starts the watch;
 * each change notification afterwards queues another `refresh` on the main run loop. `refresh`
 * works down a list of icon sources until one gives an image.
 */
#include "Trelis/press/InputSourcePresentation.h"

#include "platform/InputSources.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/Workspace.h"

namespace trelis {
namespace {

// An input method whose icon file is drawn as a template although its file does not say so.
constexpr const char* templateIconMethod = "com.tencent.inputmethod.wetype";

// Holds the owning pointer, so replacing it in `shared` frees the earlier instance unless
// something else owns it too; a reference from `shared` should not be held across a change of
// desktop.
std::shared_ptr<InputSourcePresentation>& sharedSlot() {
    static std::shared_ptr<InputSourcePresentation> instance;
    return instance;
}

} // namespace

InputSourcePresentation& InputSourcePresentation::shared(const DesktopServices& desktop) {
    RunLoop::assertMainThread();
    auto& instance = sharedSlot();
    // The change observer lives in the desktop's centre; once that centre is gone, so is the desktop.
    if (!instance || instance->registration.lapsed() || instance->desktop.inputSources != desktop.inputSources) {
        instance = std::make_shared<InputSourcePresentation>(desktop);
        // Cannot move into the constructor: `weak_from_this` is empty until the shared pointer
        // owns the object.
        instance->watchChanges();
    }
    return *instance;
}

InputSourcePresentation::InputSourcePresentation(DesktopServices desktop) : desktop(desktop) {
    RunLoop::assertMainThread();
    refresh();
}

void InputSourcePresentation::watchChanges() {
    if (!desktop.distributedCenter) return;
    // The block holds only a weak pointer, so the centre does not keep a replaced instance alive,
    // and a refresh queued for one already gone does nothing.
    registration.add(*desktop.distributedCenter, selectedKeyboardInputSourceChanged, [weak = weak_from_this()] {
        spawnDetached(RunLoop::main(), [weak]() -> Task<void> {
            if (auto self = weak.lock()) self->refresh();
            co_return;
        });
    });
}

void InputSourcePresentation::refresh() {
    RunLoop::assertMainThread();
    auto keyboardSymbol = [&](const std::string& description) -> std::optional<Image> {
        auto image = desktop.images ? desktop.images->symbol("keyboard") : std::nullopt;
        if (image) image->accessibilityDescription = description;
        return image;
    };
    auto source = desktop.inputSources ? desktop.inputSources->currentKeyboardInputSource() : std::nullopt;
    // With no source both values are still set, so nothing of the previous source stays on show.
    if (!source) {
        name.set(fallbackName);
        icon.set(keyboardSymbol(fallbackName));
        return;
    }
    // Set before the icon, because the last fallback below reads `name` for its accessibility
    // description.
    name.set(source->localizedName.value_or(fallbackName));

    std::optional<Image> found;
    if (source->iconImageURL && desktop.images) {
        found = desktop.images->imageFile(*source->iconImageURL);
        if (found && source->bundleIdentifier == templateIconMethod) found->isTemplate = true;
    }
    // Each step runs only if the ones before found nothing: the icon file, the source's own icon
    // reference, the icon of the application with its bundle identifier, then the keyboard symbol.
    if (!found) found = source->iconReference;
    if (!found && source->bundleIdentifier && desktop.workspace && desktop.images)
        if (auto path = desktop.workspace->urlForApplication(*source->bundleIdentifier))
            found = desktop.images->fileIcon(*path);
    if (!found) found = keyboardSymbol(name.get());
    icon.set(found);
}

} // namespace trelis
