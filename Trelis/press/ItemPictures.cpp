/*
 * Holds the pictures of single items in memory, hands them out by key and carries them from one
 * launch to the next in a property list. The constructor loads that file; store merges in new
 * pictures, adjusts their sharpness to the displays and the developer switch, and arranges a save.
 * store and kept both prune first, so coloured pictures of the other appearance are gone before
 * anything is added or handed out. Loading weighs entries by point size and PNG header before it
 * decodes any. save depends on takenDark, which prune or a successful load sets.
 */
#include "Trelis/press/ItemPictures.h"

#include "Trelis/extras/ExtraGlyphs.h"
#include "Trelis/press/ItemImageCache.h"

#include "core/model/TrelisBundle.h"
#include "core/panel/PanelPictureFrame.h"
#include "platform/AmbrelHome.h"
#include "platform/AtomicFile.h"
#include "platform/Displays.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

namespace trelis {
namespace {

constexpr const char* keptFileName = "panel-pictures.plist";
// Raise this when pictures already on disk must no longer be used: load removes a file with a
// lower epoch or none, and save writes this value.
constexpr std::int64_t currentEpoch = 2;
constexpr double keptFor = 2'592'000;  // 30 days, in seconds
constexpr const char* at1xKey = "trelis.debug.picturesAt1x";
// Files above this are not read: PNG bytes hardly outgrow the pixels they hold, so twice the budget
// is room for any file whose pictures are within it.
constexpr std::uintmax_t largestKeptFile = 2 * ItemPictures::keptPixelBudget;
// What a picture of a single item can be: a status item is at most a few hundred points wide and
// no taller than the bar, drawn at no more than 4 pixels a point (a 3x display, with room).
constexpr double widestItem = 512;
constexpr double tallestItem = 64;
constexpr double mostPixelsPerPoint = 4;

// Pixels per point, measured by width: 44 pixels over 22 points give 2. A width of a point or less
// counts as one, which also keeps zero out of the division.
double scaleOf(const PixelImage& image, Size size) { return image.width / (size.width <= 1 ? 1.0 : size.width); }
double scaleOf(const ItemPictures::Picture& picture) { return scaleOf(picture.image, picture.size); }

// Exactly 30 days is already too old. A time in the future gives a negative age and passes.
bool tooOld(WallClock::time_point takenAt, WallClock::time_point now) {
    return Seconds(now - takenAt).count() >= keptFor;
}

// The picture drawn into half its pixel width and height, averaging each 2 × 2 block.
std::optional<PixelImage> halved(const PixelImage& image) {
    // An odd last column or row is left out: 45 pixels become 22, and the last column read is 2 *
    // 21 + 1 = 43.
    auto half = PixelImage::make(image.width / 2, image.height / 2);
    if (!half) return std::nullopt;
    for (int y = 0; y < half->height; ++y)
        for (int x = 0; x < half->width; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += image.rgba[(static_cast<std::size_t>(2 * y + dy) * static_cast<std::size_t>(image.width) +
                                           static_cast<std::size_t>(2 * x + dx)) * 4 + static_cast<std::size_t>(c)];
                // Adding 2 before dividing rounds to the nearest value: a sum of 6 gives 2, where
                // plain division would give 1.
                half->rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(half->width) +
                            static_cast<std::size_t>(x)) * 4 + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>((sum + 2) / 4);
            }
    return half;
}

// Null for a missing key and for a value of another kind alike; callers that must tell the two
// apart ask contains first.
template <typename T> const T* field(const DefaultsValue::Dictionary& dict, const char* key) {
    auto found = dict.find(key);
    return found == dict.end() ? nullptr : found->second.get<T>();
}

// A real, also when the file holds it as a whole number.
std::optional<double> number(const DefaultsValue::Dictionary& dict, const char* key) {
    if (auto* real = field<double>(dict, key)) return *real;
    if (auto* whole = field<std::int64_t>(dict, key)) return static_cast<double>(*whole);
    return std::nullopt;
}

// One entry of the kept file: required keys of the wrong kind fail the whole file.
std::optional<ItemPictures::KeptEntry> decodeEntry(const DefaultsValue& value) {
    const auto* dict = value.get<DefaultsValue::Dictionary>();
    if (!dict) return std::nullopt;
    auto* key = field<std::string>(*dict, "key");
    auto* png = field<DefaultsValue::Data>(*dict, "png");
    auto width = number(*dict, "width");
    auto height = number(*dict, "height");
    auto* takenAt = field<DefaultsValue::Date>(*dict, "takenAt");
    auto* monochrome = field<bool>(*dict, "isMonochrome");
    if (!key || !png || !width || !height || !takenAt || !monochrome) return std::nullopt;
    ItemPictures::KeptEntry entry;
    entry.key = *key;
    entry.png = *png;
    entry.size = {*width, *height};
    entry.takenAt = takenAt->secondsSince2001;
    entry.isMonochrome = *monochrome;
    // A missing key leaves the default of false, while one of the wrong kind fails the entry.
    if (dict->contains("isHighlighted")) {
        auto* highlighted = field<bool>(*dict, "isHighlighted");
        if (!highlighted) return std::nullopt;
        entry.isHighlighted = *highlighted;
    }
    // The fields of the sharper copy are read leniently: one that is missing or of the wrong kind
    // stays unset, and sharperKept later decides whether the copy counts.
    if (auto* sharper = field<DefaultsValue::Data>(*dict, "sharperPNG")) entry.sharperPNG = *sharper;
    auto sharperWidth = number(*dict, "sharperWidth");
    auto sharperHeight = number(*dict, "sharperHeight");
    if (sharperWidth && sharperHeight) entry.sharperSize = Size{*sharperWidth, *sharperHeight};
    if (auto* enlarged = field<bool>(*dict, "sharperEnlarged")) entry.sharperEnlarged = *enlarged;
    return entry;
}

// The size comes from a file, which may hold any real number. Infinity and NaN must go before a
// size is turned into whole pixels; zero is allowed.
bool usableSize(Size size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 0 && size.height >= 0;
}

bool sharperKept(const ItemPictures::KeptEntry& entry) {
    return entry.sharperPNG && entry.sharperSize && usableSize(*entry.sharperSize);
}

// The most pixels a picture of an item `size` points large holds on each side; none for a size
// no item in the bar has.
std::optional<PNGCoding::Dimensions> largestPicture(Size size) {
    // These limits also bound the conversion to int below: 512 points give 2048 pixels and 64 give
    // 256. An item of 24 × 22 points may hold 96 × 88 pixels.
    if (!usableSize(size) || size.width > widestItem || size.height > tallestItem) return std::nullopt;
    // A side of a point or less counts as one, as it does for a picture's scale.
    const auto side = [](double points) { return static_cast<int>(std::ceil(std::max(points, 1.0) * mostPixelsPerPoint)); };
    return PNGCoding::Dimensions{side(size.width), side(size.height)};
}

// The bytes a PNG of an item `size` points large decodes to, by its header: none when that is more
// than such an item's picture holds, 0 when the header does not read or the size is unusable
// (neither is decoded).
std::optional<std::size_t> boundedBytes(std::span<const std::uint8_t> png, Size size) {
    // Zero and none mean different things to load: zero admits the entry at no cost, and it drops
    // out later in keptPicture, while none has it counted as oversized.
    if (!usableSize(size)) return 0;
    const auto largest = largestPicture(size);
    if (!largest) return std::nullopt;
    const auto stated = PNGCoding::dimensions(png);
    if (!stated) return 0;
    // Each side is held to its own limit, so the product below stays within 2048 × 256 × 4 bytes,
    // which is 2 MiB.
    if (stated->width > largest->width || stated->height > largest->height) return std::nullopt;
    return static_cast<std::size_t>(stated->width) * static_cast<std::size_t>(stated->height) * 4;
}

// Rounds up, so that a size just over a limit does not read like the limit itself: 16 MiB and one
// byte gives "17 MiB".
std::string mebibytes(std::uintmax_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

} // namespace

bool ItemPictures::Picture::isSoft(double scale) const {
    // An enlarged copy is no sharper than what it was made from.
    const bool copyCounts = sharper && !sharper->isEnlarged;
    // The 0.0 only fills the array when the copy does not count; first() then cuts the span to one
    // entry, so it is not compared.
    const std::array scales{scaleOf(*this), copyCounts ? scaleOf(sharper->image, sharper->size) : 0.0};
    return PanelPictureFrame::lacksScale(std::span(scales).first(copyCounts ? 2 : 1), scale);
}

// The result points into this picture, so it must not be used after the picture is changed or
// destroyed. Enlarged copies take part here, unlike in isSoft, and Drawn says when one was chosen.
ItemPictures::Picture::Drawn ItemPictures::Picture::bestCopy(double scale) const {
    Drawn own{&image, false, size.width};
    if (!sharper) return own;
    const std::array scales{scaleOf(*this), scaleOf(sharper->image, sharper->size)};
    if (PanelPictureFrame::bestScaleIndex(scales, scale) == 1u)
        return Drawn{&sharper->image, sharper->isEnlarged, sharper->size.width};
    return own;
}

std::filesystem::path ItemPictures::keptFile() {
    return ambrelHome() / "Library" / "Caches" / TrelisBundle::ownID() / keptFileName;
}

std::shared_ptr<ItemPictures> ItemPictures::make(Environment environment) {
    return std::make_shared<ItemPictures>(std::move(environment));
}

// weak_from_this gives nothing yet while the constructor runs, so load must not call scheduleSave:
// the task would find no object to save.
ItemPictures::ItemPictures(Environment environment) : env(std::move(environment)) {
    RunLoop::assertMainThread();
    load();
}

std::optional<ItemPictures::Picture> ItemPictures::picture(const ItemID& key) {
    if (const Picture* found = kept(key)) return *found;
    return std::nullopt;
}

// While canRetake says no, the pictures are withheld but not erased, and they can be handed out
// again once it says yes. An empty function counts as yes.
const ItemPictures::Picture* ItemPictures::kept(const ItemID& key) {
    RunLoop::assertMainThread();
    if (canRetake && !canRetake()) return nullptr;
    // Must run before the lookup, because it may erase the very entry that the returned pointer
    // would refer to.
    prune();
    auto found = pictures.find(key);
    return found == pictures.end() ? nullptr : &found->second;
}

void ItemPictures::prune() {
    RunLoop::assertMainThread();
    const bool dark = env.desktop.images && env.desktop.images->darkAppearance();
    const auto old = takenDark;
    takenDark = dark;
    // With no earlier appearance to compare, the first call only records the present one. After a
    // load there is one, so pictures from the last launch can be dropped at once. Ink masks stay,
    // as they are drawn as templates in either appearance.
    if (!old || *old == dark) return;
    auto removed = std::erase_if(pictures, [](const auto& entry) { return !entry.second.isMonochrome; });
    if (removed == 0) return;
    if (env.log)
        env.log("panel: " + std::string(dark ? "dark" : "light") + " mode, " + std::to_string(removed) +
                " coloured picture(s) dropped");
    scheduleSave();
}

void ItemPictures::store(std::map<ItemID, Picture> fresh) {
    RunLoop::assertMainThread();
    // Has to come before the merge: if the appearance has just changed, pruning afterwards would
    // throw out the fresh coloured pictures too. It also makes sure save finds takenDark set.
    prune();
    // Above 0 the switch halves sharp ink masks, and 2 also withholds enlarged copies. With 1, a
    // mask at 2 pixels a point is halved to 1 and may then get an enlarged copy.
    const std::int64_t at1x = env.defaults ? env.defaults->integer(at1xKey).value_or(0) : 0;
    if (at1x > 0)
        for (auto& [key, picture] : fresh) {
            if (!picture.isMonochrome || picture.image.width < 2 || picture.image.height < 2 || scaleOf(picture) <= 1.5)
                continue;
            // The point size stays while the pixels halve, which is what lowers the scale: 44
            // pixels over 22 points become 22 over 22. The empty braces drop any sharper copy,
            // which would defeat the halving.
            if (auto half = halved(picture.image))
                picture = Picture{std::move(*half), picture.size, picture.takenAt, true, picture.isHighlighted, {}};
        }
    if (at1x != 2) {
        bool twoTimes = false;
        if (env.desktop.displays)
            for (const auto& screen : env.desktop.displays->screens()) twoTimes = twoTimes || screen.backingScale >= 2;
        if (twoTimes) {
            int given = 0;
            for (auto& [key, picture] : fresh) {
                // A mask that already has a sharper copy keeps it, so an enlargement does not
                // replace one taken from the bar.
                if (!picture.isMonochrome || picture.sharper || scaleOf(picture) >= 1.5) continue;
                if (auto copy = enlargedCopy(picture.image)) {
                    picture.sharper = Picture::Copy{std::move(*copy), picture.size, true};
                    ++given;
                }
            }
            if (given > 0 && env.log)
                env.log("panel: " + std::to_string(given) + " 1x picture(s) given an enlarged copy for a 2x display");
        }
    }
    // A merge, not a replacement: items missing from fresh keep their earlier pictures.
    for (auto& [key, picture] : fresh) pictures.insert_or_assign(key, std::move(picture));
    scheduleSave();
}

// A file that cannot be measured, opened or decoded is left where it is. One that is too large,
// from an older epoch or over the pixel budget is removed.
void ItemPictures::load() {
    RunLoop::assertMainThread();
    if (env.file.empty()) return;
    std::error_code error;
    const auto size = std::filesystem::file_size(env.file, error);
    if (error) return;
    if (size > largestKeptFile) {
        if (env.log)
            env.log("panel: kept pictures dropped — their file holds " + mebibytes(size) + ", above the " +
                    mebibytes(largestKeptFile) + " it may; removed unread");
        std::filesystem::remove(env.file, error);
        return;
    }
    std::string bytes;
    {
        std::ifstream in(env.file, std::ios::binary);
        if (!in) return;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto file = decodeKeptFile(bytes);
    if (!file) return;

    if (!file->epoch || *file->epoch < currentEpoch) {
        if (env.log)
            env.log("panel: " + std::to_string(file->entries.size()) +
                    " kept picture(s) dropped — taken before an icon alone behind the « was told from a clear one");
        std::filesystem::remove(env.file, error);
        return;
    }

    // Every entry is weighed by its headers before any picture is decoded, so that a start never
    // waits on more than the budget.
    const auto now = WallClock::now();
    std::vector<const KeptEntry*> admitted;
    std::size_t admittedBytes = 0;
    std::size_t oversized = 0;
    const KeptEntry* firstOversized = nullptr;
    for (const auto& entry : file->entries) {
        // Entries past their age are skipped before weighing, so they count neither towards the
        // budget nor as oversized.
        if (tooOld(WallClock::fromSecondsSince2001(entry.takenAt), now)) continue;
        const auto bytes = decodedBytes(entry);
        if (!bytes) {
            if (oversized++ == 0) firstOversized = &entry;
            continue;
        }
        admittedBytes += *bytes;
        admitted.push_back(&entry);
    }
    if (firstOversized && env.log) {
        // The first picture refused, the entry's own or its sharper copy.
        const bool ownRefused = !boundedBytes(firstOversized->png, firstOversized->size);
        const auto& png = ownRefused ? firstOversized->png : *firstOversized->sharperPNG;
        const Size points = ownRefused ? firstOversized->size : *firstOversized->sharperSize;
        // An entry can be refused for its point size before its header is looked at, so the header
        // may be unreadable here and needs a stand-by value.
        const auto stated = PNGCoding::dimensions(png).value_or(PNGCoding::Dimensions{});
        env.log("panel: " + std::to_string(oversized) + " kept picture(s) dropped — more pixels than an item in the bar " +
                "is drawn with (" + firstOversized->key + ": " + std::to_string(stated.width) + " × " +
                std::to_string(stated.height) + " pixels for " + std::to_string(std::lround(points.width)) + " × " +
                std::to_string(std::lround(points.height)) + " points)");
    }
    if (admittedBytes > keptPixelBudget) {
        if (env.log)
            env.log("panel: " + std::to_string(admitted.size()) + " kept picture(s) dropped — together " +
                    mebibytes(admittedBytes) + " of pixels, above the " + mebibytes(keptPixelBudget) +
                    " kept pictures may take; their file removed");
        std::filesystem::remove(env.file, error);
        return;
    }
    // The file holds no dropped entry again: what was kept is written back at the next save.
    if (oversized > 0) std::filesystem::remove(env.file, error);

    // Collected apart, so that pictures and takenDark are set together, and only when at least one
    // picture decoded.
    std::map<ItemID, Picture> kept;
    for (const KeptEntry* entry : admitted)
        if (auto picture = keptPicture(*entry)) kept.insert_or_assign(ItemID{entry->key}, std::move(*picture));
    if (kept.empty()) return;
    pictures = std::move(kept);
    // This is the appearance the pictures were taken in, not the present one; the next prune
    // compares the two.
    takenDark = file->dark;
    if (env.log) env.log("panel: " + std::to_string(pictures.size()) + " picture(s) kept from the last launch");
}

std::optional<ItemPictures::KeptFile> ItemPictures::decodeKeptFile(std::string_view bytes) {
    auto document = PropertyList::decode(bytes);
    if (!document || !document->get<DefaultsValue::Dictionary>()) return std::nullopt;
    const auto& top = *document->get<DefaultsValue::Dictionary>();
    auto* dark = field<bool>(top, "dark");
    auto* entries = field<DefaultsValue::Array>(top, "entries");
    if (!dark || !entries) return std::nullopt;
    KeptFile file;
    file.dark = *dark;
    // A missing epoch is not an error here: it stays unset and load treats it as older than the
    // current one.
    if (top.contains("epoch")) {
        auto* number = field<std::int64_t>(top, "epoch");
        if (!number) return std::nullopt;
        file.epoch = *number;
    }
    for (const auto& value : *entries) {
        auto entry = decodeEntry(value);
        if (!entry) return std::nullopt;
        file.entries.push_back(std::move(*entry));
    }
    return file;
}

// For an item of 24 × 22 points, a picture of 48 × 44 pixels counts 8448 bytes and a copy of 96 ×
// 88 adds 33792, together 42240. A copy without a usable size adds nothing, but one that is too
// large refuses the whole entry.
std::optional<std::size_t> ItemPictures::decodedBytes(const KeptEntry& entry) {
    auto bytes = boundedBytes(entry.png, entry.size);
    if (!bytes || !sharperKept(entry)) return bytes;
    const auto sharper = boundedBytes(*entry.sharperPNG, *entry.sharperSize);
    if (!sharper) return std::nullopt;
    return *bytes + *sharper;
}

std::optional<ItemPictures::Picture> ItemPictures::keptPicture(const KeptEntry& entry) {
    // This check is what allows largestPicture to be dereferenced below: where it gives none for a
    // usable size, decodedBytes gives none as well.
    if (!usableSize(entry.size) || !decodedBytes(entry)) return std::nullopt;
    auto image = PNGCoding::decode(entry.png, *largestPicture(entry.size));
    if (!image) return std::nullopt;
    Picture picture{std::move(*image), entry.size, WallClock::fromSecondsSince2001(entry.takenAt), entry.isMonochrome,
                    entry.isHighlighted, {}};
    if (sharperKept(entry))
        if (auto sharp = PNGCoding::decode(*entry.sharperPNG, *largestPicture(*entry.sharperSize)))
            picture.sharper = Picture::Copy{std::move(*sharp), *entry.sharperSize, entry.sharperEnlarged};
    return picture;
}

void ItemPictures::scheduleSave() {
    // The task holds a weak pointer, so a waiting save does not keep the object alive, and nothing
    // is written if it is gone after the second. A false from sleepFor ends the task without
    // saving.
    saveTask = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        if (!co_await sleepFor(std::chrono::seconds(1))) co_return;
        if (auto self = weak.lock()) self->save();
    });
}

void ItemPictures::save() {
    RunLoop::assertMainThread();
    // takenDark is unset until the first prune or a successful load. The file needs it, since
    // decodeKeptFile turns down one without "dark".
    if (!takenDark || env.file.empty()) return;
    const auto now = WallClock::now();
    DefaultsValue::Array entries;
    for (const auto& [key, picture] : pictures) {
        // Old pictures are left out of the file but are not erased from memory here.
        if (tooOld(picture.takenAt, now)) continue;
        auto png = pngData(picture.image);
        // A picture that cannot be encoded is skipped, and the others are still written.
        if (!png) continue;
        DefaultsValue::Dictionary entry{
            {"key", key.rawValue()},
            {"png", std::move(*png)},
            {"width", picture.size.width},
            {"height", picture.size.height},
            {"takenAt", DefaultsValue::Date{WallClock::toSecondsSince2001(picture.takenAt)}},
            {"isMonochrome", picture.isMonochrome},
            {"isHighlighted", picture.isHighlighted},
        };
        // The four sharper keys are written together or not at all, so a copy that fails to encode
        // leaves no size behind without its picture.
        if (picture.sharper)
            if (auto sharp = pngData(picture.sharper->image)) {
                entry["sharperPNG"] = std::move(*sharp);
                entry["sharperWidth"] = picture.sharper->size.width;
                entry["sharperHeight"] = picture.sharper->size.height;
                entry["sharperEnlarged"] = picture.sharper->isEnlarged;
            }
        entries.emplace_back(std::move(entry));
    }
    DefaultsValue::Dictionary top{{"dark", *takenDark}, {"entries", std::move(entries)}, {"epoch", currentEpoch}};
    auto bytes = PropertyList::encodeBinary(DefaultsValue(std::move(top)));
    if (!bytes) return;
    writeFileAtomically(env.file, *bytes);
}

std::optional<Image> panelIcon(const DesktopServices& desktop, const ItemID& item) {
    // Items of this server share one bundle identifier, so the status title is passed along to
    // choose the glyph.
    if (item.bundleID() == TrelisBundle::systemUIServerID) {
        std::string title;
        const auto parsed = item.parsed();
        if (const auto* status = std::get_if<ItemID::Parsed::Status>(&parsed.form)) title = status->title;
        return ExtraGlyphs::systemExtrasGlyph(title, desktop);
    }
    return ItemImageCache::icon(desktop, item);
}

} // namespace trelis
