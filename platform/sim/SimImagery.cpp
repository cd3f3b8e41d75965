#include "sim/SimImagery.h"

#include "platform/Images.h"
#include "platform/InputSources.h"
#include "platform/NotificationCenter.h"
#include "sim/SimDesktop.h"
#include "sim/SimNotificationCenter.h"

namespace trelis {

SimImagery::SimImagery(SimDesktop& desktop)
    : desktop(desktop),
      symbols{"app.dashed",        "battery.75percent", "circle.dashed",   "clock",
              "clock.arrow.circlepath", "display",      "keyboard",        "lock.shield",
              "moon.fill",         "person.crop.circle", "play.fill",      "rectangle.on.rectangle",
              "siri",              "speaker.wave.2",    "switch.2",        "video",
              "wifi",
              // The onboarding's drawn menu bar.
              "chevron.compact.left", "cube", "leaf", "moon", "paperplane", "star"},
      inputSource(InputSource{"ABC", "com.apple.keylayout.ABC", std::nullopt,
                              Image{Image::Kind::iconReference, "ABC", {16, 16}, false, ""}}) {}

std::optional<Image> SimImagery::symbol(const std::string& name) const {
    std::lock_guard guard(lock);
    if (!symbols.contains(name)) return std::nullopt;
    return Image{Image::Kind::symbol, name, {16, 16}, true, ""};
}

std::optional<Image> SimImagery::imageFile(const std::string& path) const {
    std::lock_guard guard(lock);
    if (!imageFiles.contains(path)) return std::nullopt;
    return Image{Image::Kind::imageFile, path, {16, 16}, false, ""};
}

std::optional<Image> SimImagery::fileIcon(const std::string& path) const {
    std::lock_guard guard(lock);
    if (!files.contains(path)) return std::nullopt;
    return Image{Image::Kind::fileIcon, path, {32, 32}, false, ""};
}

std::optional<Image> SimImagery::applicationIcon(std::int32_t pid) const {
    auto app = desktop.runningApplication(pid);
    std::lock_guard guard(lock);
    if (!app || iconless.contains(pid)) return std::nullopt;
    return Image{Image::Kind::applicationIcon, app->bundlePath.value_or("pid " + std::to_string(pid)), {32, 32},
                 false, ""};
}

std::optional<Image> SimImagery::bundleResource(const std::string& bundlePath, const std::string& name) const {
    std::lock_guard guard(lock);
    auto key = bundlePath + "#" + name;
    if (!resources.contains(key)) return std::nullopt;
    return Image{Image::Kind::bundleResource, key, {16, 16}, false, ""};
}

bool SimImagery::darkAppearance() const {
    std::lock_guard guard(lock);
    return dark;
}

std::optional<InputSource> SimImagery::currentKeyboardInputSource() const {
    std::lock_guard guard(lock);
    return inputSource;
}

void SimImagery::setSymbolAvailable(const std::string& name, bool available) {
    std::lock_guard guard(lock);
    if (available)
        symbols.insert(name);
    else
        symbols.erase(name);
}

void SimImagery::addFile(const std::string& path, bool readsAsImage) {
    std::lock_guard guard(lock);
    files.insert(path);
    if (readsAsImage) imageFiles.insert(path);
}

void SimImagery::removeFile(const std::string& path) {
    std::lock_guard guard(lock);
    files.erase(path);
    imageFiles.erase(path);
}

void SimImagery::setHasIcon(std::int32_t pid, bool hasIcon) {
    std::lock_guard guard(lock);
    if (hasIcon)
        iconless.erase(pid);
    else
        iconless.insert(pid);
}

void SimImagery::addBundleResource(const std::string& bundlePath, const std::string& name) {
    std::lock_guard guard(lock);
    resources.insert(bundlePath + "#" + name);
}

void SimImagery::setDarkAppearance(bool newValue) {
    {
        std::lock_guard guard(lock);
        dark = newValue;
    }
    desktop.distributedCenter().post("AppleInterfaceThemeChangedNotification");
}

void SimImagery::selectInputSource(std::optional<InputSource> source) {
    {
        std::lock_guard guard(lock);
        inputSource = std::move(source);
    }
    desktop.distributedCenter().post(selectedKeyboardInputSourceChanged);
}

} // namespace trelis
