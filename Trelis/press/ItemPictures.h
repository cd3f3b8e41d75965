#pragma once

// The kept pictures of single items, as the bar drew them, for the hidden-icons panel's tiles: one
// per item key, dropped when the appearance changes (coloured ones), when too old or when taken by
// an older analysis; 1x ink masks get an enlarged copy while a 2x display is attached. They are
// kept across launches in "panel-pictures.plist" in the caches folder. The static half is the
// analysis that cuts an item's ink out of a picture of the bar (integer arithmetic throughout).
// One object, owned by the panel presenter. Main thread only.

#include "TrelisEngine/EngineLog.h"
#include "core/model/ItemID.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/Images.h"
#include "platform/PixelImage.h"
#include "platform/Task.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelis {

class UserDefaults;

class ItemPictures final : public std::enable_shared_from_this<ItemPictures> {
public:
    struct Picture {
        // A copy with more pixels per point.
        struct Copy {
            PixelImage image;
            Size size;                // points
            bool isEnlarged = false;  // made by enlarging the picture, not taken from the bar
            bool operator==(const Copy&) const = default;
        };
        // For a monochrome picture an ink mask drawn as a template; otherwise the item in colour.
        PixelImage image;
        Size size;  // points: pixels over the bar picture's pixels per point
        WallClock::time_point takenAt;
        bool isMonochrome = false;
        bool isHighlighted = false;  // cut out on a coloured capsule
        std::optional<Copy> sharper;
        bool operator==(const Picture&) const = default;

        // No copy taken from the bar (enlarged ones do not count) is sharp enough for the scale.
        bool isSoft(double scale) const;
        struct Drawn {
            const PixelImage* image = nullptr;
            bool isEnlarged = false;
            double width = 0;  // points
        };
        // The least sharp of the picture and its copy that is sharp enough, else the sharpest.
        Drawn bestCopy(double scale) const;
    };

    // The colour of a plate behind an item across its column.
    struct Capsule {
        int luminance = 0;
        int red = 0;
        int green = 0;
        int blue = 0;
        bool coloured = false;
        bool operator==(const Capsule&) const = default;
    };

    struct Environment {
        DesktopServices desktop;
        std::shared_ptr<UserDefaults> defaults;  // the developer switch "trelis.debug.picturesAt1x"
        LogSink log;
        std::filesystem::path file;  // "panel-pictures.plist"; empty: nothing is kept on disk
    };
    // Where the pictures are kept: the caches folder under the home, in the bundle's folder.
    static std::filesystem::path keptFile();

    // One entry of the kept file, as read.
    struct KeptEntry {
        std::string key;
        std::vector<std::uint8_t> png;
        Size size;
        double takenAt = 0;  // seconds since 2001
        bool isMonochrome = false;
        bool isHighlighted = false;
        std::optional<std::vector<std::uint8_t>> sharperPNG;
        std::optional<Size> sharperSize;
        bool sharperEnlarged = false;
    };
    // The kept file as read: none when the bytes are not one (a required key missing or of the
    // wrong kind, in the file or in any entry, fails the whole file).
    struct KeptFile {
        bool dark = false;
        std::optional<std::int64_t> epoch;
        std::vector<KeptEntry> entries;
    };
    static std::optional<KeptFile> decodeKeptFile(std::string_view bytes);
    // What the kept pictures of a file may decode to, every entry and both copies together; a file
    // whose pictures would take more is removed whole, unread.
    static constexpr std::size_t keptPixelBudget = std::size_t{16} << 20;
    // The bytes an entry's pictures decode to, by their PNG headers (a picture whose header does
    // not read counts nothing: it does not decode); none when a picture holds more pixels than an
    // item in the bar of its point size is drawn with.
    static std::optional<std::size_t> decodedBytes(const KeptEntry& entry);
    // The picture an entry holds, whatever its age; none when its picture does not decode, its
    // size is unusable or `decodedBytes` refuses it. A sharper copy that does not decode is left out.
    static std::optional<Picture> keptPicture(const KeptEntry& entry);

    // Loads the kept file at once.
    static std::shared_ptr<ItemPictures> make(Environment environment);
    explicit ItemPictures(Environment environment);
    ItemPictures(const ItemPictures&) = delete;
    ItemPictures& operator=(const ItemPictures&) = delete;

    std::map<ItemID, Picture> pictures;
    std::optional<bool> takenDark;
    TaskHandle<void> saveTask;
    // Whether kept pictures may be handed out; the panel presenter asks for Screen Recording.
    std::function<bool()> canRetake = [] { return true; };

    std::optional<Picture> picture(const ItemID& key);
    // The same without a copy, for callers that look up many on every keystroke; valid until the
    // pictures change.
    const Picture* kept(const ItemID& key);
    void store(std::map<ItemID, Picture> fresh);
    void prune();
    void load();

    // --- Analysis of single items ---------------------------------------------------------
    // The ink of `item` cut out of `emptyBar` (same pixel size) as a white mask, and whether it sat
    // on a coloured capsule; none when the column holds no single-ink drawing.
    static std::pair<std::optional<PixelImage>, bool> inkCutOut(const PixelImage& item, const PixelImage& emptyBar);
    static std::optional<Capsule> capsule(const PixelImage& item, const PixelImage& tolerantBar);
    // Drawn pixels' box, in pixels from the top left.
    static std::optional<Rect> inkBox(const PixelImage& picture);
    // Twice the size, black ink, edges kept crisp where the mask has strong contrast.
    static std::optional<PixelImage> enlargedCopy(const PixelImage& picture);
    static std::optional<std::vector<std::uint8_t>> pngData(const PixelImage& picture);
    // (3 red + 6 green + blue) / 10 of a stored pixel.
    static int luminance(const std::uint8_t* pixel) { return (3 * pixel[0] + 6 * pixel[1] + pixel[2]) / 10; }

private:
    void scheduleSave();
    void save();

    Environment env;
};

// The icon a tile shows for an item without a usable picture: the system UI server's glyph for
// its items, else the icon cache's icon; none when neither has one.
std::optional<Image> panelIcon(const DesktopServices& desktop, const ItemID& item);

} // namespace trelis
