#pragma once

// The simulated desktop's images and keyboard input sources: which system symbols exist, which
// files exist and read as images, which running applications have icons, named images of system
// bundles, the light or dark appearance, and the selected keyboard input source.

#include "platform/Images.h"
#include "platform/InputSources.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace trelis {

class SimDesktop;

class SimImagery final : public ImageServices, public InputSources {
public:
    explicit SimImagery(SimDesktop& desktop);

    std::optional<Image> symbol(const std::string& name) const override;
    std::optional<Image> imageFile(const std::string& path) const override;
    std::optional<Image> fileIcon(const std::string& path) const override;
    std::optional<Image> applicationIcon(std::int32_t pid) const override;
    std::optional<Image> bundleResource(const std::string& bundlePath, const std::string& name) const override;
    // The desktop's one appearance (`SimDesktop::setAppearance`), the one it draws in.
    bool darkAppearance() const override;
    // Icons are drawn as a rounded square in a colour of their own with a white drawing on it, both
    // picked by the image's source, so two applications' icons tell apart; symbols as their drawing.
    std::optional<PixelImage> pixels(const Image& image, int width, int height) const override;
    std::optional<InputSource> currentKeyboardInputSource() const override;

    // The symbols this system has: every symbol the desktop draws (`SimSymbols`) but those of
    // newer systems the program falls back from, until a test says otherwise.
    void setSymbolAvailable(const std::string& name, bool available);
    // Whether this system has the symbol: what `symbol` answers, without making its image.
    bool hasSymbol(const std::string& name) const;
    // Names a window or the bar asked to draw that this system has no symbol for, in the order
    // first asked; a window test fails on any (a view would show nothing where a symbol belongs).
    void noteUnknownSymbol(const std::string& name) const;
    std::vector<std::string> unknownSymbols() const;
    void forgetUnknownSymbols();
    // A file at the path (its icon exists); `readsAsImage` also makes it an image file.
    void addFile(const std::string& path, bool readsAsImage = false);
    void removeFile(const std::string& path);
    // Running applications without an icon.
    void setHasIcon(std::int32_t pid, bool hasIcon);
    void addBundleResource(const std::string& bundlePath, const std::string& name);
    // Selects a keyboard input source (none: the system reports none) and posts the change.
    void selectInputSource(std::optional<InputSource> source);

private:
    bool hasSymbolLocked(const std::string& name) const;

    SimDesktop& desktop;
    mutable std::mutex lock;
    std::set<std::string> addedSymbols, removedSymbols;
    // Whether the desktop draws a symbol of this name: a window asks for the same few names in
    // every frame it draws.
    mutable std::unordered_map<std::string, bool> drawn;
    mutable std::vector<std::string> unknown;
    std::set<std::string> files;
    std::set<std::string> imageFiles;
    std::set<std::int32_t> iconless;
    std::set<std::string> resources;
    std::optional<InputSource> inputSource;
};

} // namespace trelis
