/*
 * Builds the Thanks tab as a column of text, chips and cards, and keeps its star count current.
 * The first body() after construction or after left() takes the stored count and starts one
 * request; a usable reply is stored, put in `stars` and followed by `redraw`, whose body() call
 * finds `appeared` set and starts no further request. The share chip works through the attached
 * host: its placed frame is looked up by id at the click.
 */
#include "Trelis/settings/ThanksPane.h"

#include "Trelis/AppState.h"
#include "Trelis/settings/AboutPane.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/settings/SettingAnchor.h"
#include "Trelis/settings/SettingsView.h"
#include "platform/HTTPSClient.h"
#include "platform/RunLoop.h"
#include "platform/SharingServicePicker.h"
#include "platform/URLOpener.h"
#include "platform/UserDefaults.h"
#include "platform/view/ViewHost.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <utility>

namespace trelis {

namespace {

ViewColour role(ViewColour::Role r) { return ViewColour::of(r); }

// The gold of the star chip, by appearance.
ViewColour starGold(ColourScheme scheme) {
    return ViewColour::fixed(scheme == ColourScheme::dark ? 0xFFFFD633u : 0xFFB88000u);
}

void open(const std::string& url) { URLOpener::open(url); }

// Shared by body(), which tags the chip, and tellAFriend(), which looks its frame up; both must
// use the same id.
constexpr const char* shareChipID = "thanks.share";

// A line across the square with round ends, `width` points wide.
View roundStroke(Point from, Point to, double width) {
    Path path;
    path.move(from).line(to);
    return Views::strokePath(path, StrokeStyle{.lineWidth = width, .cap = LineCap::round});
}

} // namespace

// All measures are fractions of the side, so the mark scales as a whole. At 13 points the strokes
// run between 1.04 and 11.96, one 1.43 wide and the other 2.6.
View xGlyph(double side) {
    const double w = side, h = side;
    return Views::zStack({roundStroke({0.92 * w, 0.08 * h}, {0.08 * w, 0.92 * h}, 0.11 * w),
                          roundStroke({0.08 * w, 0.08 * h}, {0.92 * w, 0.92 * h}, 0.2 * w)})
        .frame(side, side);
}

View instagramGlyph(double side) {
    const double w = side, h = side;
    Path frame, lens, dot;
    frame.roundedRect(Rect::make(0.08 * w, 0.08 * h, 0.84 * w, 0.84 * h), 0.26 * w);
    lens.ellipse(Rect::make(0.3 * w, 0.3 * h, 0.4 * w, 0.4 * h));
    dot.ellipse(Rect::make(0.66 * w, 0.2 * h, 0.14 * w, 0.14 * h));
    const StrokeStyle ring{.lineWidth = 0.11 * w};
    return Views::zStack({Views::strokePath(frame, ring), Views::strokePath(lens, ring), Views::fillPath(dot)})
        .frame(side, side);
}

// Parsing runs without exceptions, so a malformed body comes back as a discarded value. The parser
// keeps non-negative integers as unsigned: 42 takes the unsigned branch, -3 the last return, and
// 9223372036854775808, one past the signed maximum, gives none. 42.0 is a floating-point number
// and gives none too.
std::optional<std::int64_t> starCount(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto member = json.find("stargazers_count");
    if (member == json.end() || !member->is_number_integer()) return std::nullopt;
    if (member->is_number_unsigned()) {
        const auto value = member->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return member->get<std::int64_t>();
}

// `self` is a shared cell holding this pane's address. Callbacks keep a weak pointer to it, which
// expires when the pane is destroyed.
ThanksPane::ThanksPane(AppState& hub, std::function<void()> redraw)
    : hub(hub), redraw(std::move(redraw)), self(std::make_shared<ThanksPane*>(this)) {}

// Defined here because the header only declares HTTPSClient::Handle, and destroying the unique_ptr
// needs the complete type.
ThanksPane::~ThanksPane() = default;

// Clearing `appeared` makes the next body() read the stored count and fetch again.
void ThanksPane::left() {
    appeared = false;
    fetch.reset();
}

// Without a host the request goes out with neither window nor anchor; with a host but no placed
// chip it lacks just the anchor.
void ThanksPane::tellAFriend() {
    SharingServicePicker::Request request{{AboutLinks::website}, std::nullopt, {}};
    if (host) {
        request.window = host->window();
        if (const PlacedView* chip = placedWithID(host->laidOut(), shareChipID)) request.anchor = chip->frame;
    }
    SharingServicePicker::show(request);
}

void ThanksPane::fetchStars() {
    HTTPSClient::Request request{ThanksLinks::repositoryResource, {{"Accept", "application/vnd.github+json"}},
                                 std::chrono::seconds(60)};
    // The weak pointer lets a reply that comes after the pane's destruction return before it
    // touches any member.
    fetch = HTTPSClient::get(std::move(request), [weak = std::weak_ptr<ThanksPane*>(self)](std::optional<std::string> body) {
        auto pane = weak.lock();
        if (!pane) return;
        ThanksPane& self = **pane;
        // The request is over, so its handle is dropped. `self` here is the pane itself, not the
        // member of that name.
        self.fetch.reset();
        const auto count = body ? starCount(*body) : std::nullopt;
        // A failed or odd reply keeps what shows (the cached count, or none).
        if (!count) return;
        // Without a defaults store the count still shows, but is not kept for the next visit.
        if (auto defaults = self.hub.environment().defaults) defaults->set(starsKey, DefaultsValue(*count));
        self.stars = count;
        if (self.redraw) self.redraw();
    });
}

View ThanksPane::body(ColourScheme scheme) {
    RunLoop::assertMainThread();
    // The flag is set before the fetch so that later redraws of the visible tab do not start
    // another one.
    if (!appeared) {
        appeared = true;
        auto defaults = hub.environment().defaults;
        stars = defaults ? defaults->integer(starsKey) : std::nullopt;
        fetchStars();
    }
    auto& accentStore = AccentStore::shared();
    const ViewColour accent = ViewColour::fixed(accentStore.accent(scheme));
    const auto secondary = role(ViewColour::Role::secondaryLabel);

    std::vector<View> starRow{TintChipButton{Views::text("Star on GitHub"), Views::symbol("star.fill"), starGold(scheme),
                                             [] { open(AboutLinks::repository); }, "Star on GitHub"}
                                  .body()};
    // This tests presence, not value: a count of zero is shown, and no label appears until a count
    // is known.
    if (stars)
        starRow.push_back(Views::text(std::to_string(*stars) + " stars")
                              .font(SettingsFonts::callout)
                              .foreground(role(ViewColour::Role::tertiaryLabel)));

    // The share chip is put together from a button and a ChipLabel so that it can carry the id
    // that tellAFriend() searches for.
    std::vector<View> follow{
        Views::button(ChipLabel{Views::text("Tell a friend"), Views::symbol("square.and.arrow.up"), accent}.body(),
                      [this] { tellAFriend(); }, ButtonStyle::plain)
            .accessibilityLabel("Tell a friend")
            .id(shareChipID),
        TintChipButton{Views::text(ThanksLinks::socialHandle), xGlyph(13), accent, [] { open(ThanksLinks::xProfile); },
                       ThanksLinks::socialHandle + " on X"}
            .body(),
        TintChipButton{Views::text(ThanksLinks::socialHandle), instagramGlyph(13), accent,
                       [] { open(ThanksLinks::instagramProfile); }, ThanksLinks::socialHandle + " on Instagram"}
            .body(),
    };

    return Views::vStack(
        {Views::vStack({Views::text("Ambrel is free. It stays that way.").font(Font::of(15, FontWeight::semibold)),
                        Views::text("One person builds it on evenings and weekends. No account, no tracking, no "
                                    "upsell.\nIf it earned a spot in your bar, here's how to help.")
                            .foreground(secondary)},
                       HorizontalAlignment::leading, 8),
         Views::vStack({AccentChipButton{"Sponsor on GitHub", "heart.fill", [] { open(ThanksLinks::sponsor); },
                                         accentStore.onAccentColor(accentStore.choice.get(), scheme)}
                            .body(),
                        Views::text("From a coffee a month. Keeps the releases coming.")
                            .font(SettingsFonts::caption)
                            .foreground(secondary)},
                       HorizontalAlignment::leading, 8),
         SettingsCard{std::nullopt,
                      {Views::text("A star helps more people find Ambrel."),
                       Views::hStack(std::move(starRow), VerticalAlignment::center, 10)}}
             .body(),
         SettingsCard{std::nullopt,
                      {Views::text("Follow along for releases and what's next."),
                       Views::hStack(std::move(follow), VerticalAlignment::center, 10)}}
             .body(),
         Views::text("Enjoy the extra room up there.")
             .font(SettingsFonts::caption)
             .foreground(secondary)
             .frame({.maxWidth = std::numeric_limits<double>::infinity()})
             .padding({12, 0, 0, 0})},
        HorizontalAlignment::leading, 20);
}

} // namespace trelis
