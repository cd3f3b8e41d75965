#pragma once

// The Thanks tab: the program is free, and three ways to help (sponsoring, starring the
// repository, following along) with the repository's star count, fetched each time the tab shows
// and kept in the defaults so the last known count shows at once. Main thread only.

#include "platform/view/View.h"
#include "platform/view/ViewStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trelis {

class AppState;
class ViewHost;

namespace HTTPSClient {
class Handle;
}

// The web site and the repository are the About pane's (`AboutLinks`).
namespace ThanksLinks {
inline const std::string sponsor = "https://github.com/sponsors/ambrel-app";
inline const std::string repositoryResource = "https://api.github.com/repos/ambrel-app/ambrel";
inline const std::string xProfile = "https://x.com/ambrelapp";
inline const std::string instagramProfile = "https://instagram.com/ambrelapp";
inline const std::string socialHandle = "@ambrelapp";
} // namespace ThanksLinks

inline constexpr std::string_view starsKey = "thanks.githubStars";

// The X and Instagram marks, drawn in the foreground colour on a square of `side` points.
View xGlyph(double side);
View instagramGlyph(double side);

// The star count of a repository resource: its "stargazers_count" when the body is a JSON object
// whose member is an integer; none for anything else.
std::optional<std::int64_t> starCount(std::string_view body);

class ThanksPane {
public:
    ThanksPane(AppState& hub, std::function<void()> redraw);
    ~ThanksPane();
    ThanksPane(const ThanksPane&) = delete;
    ThanksPane& operator=(const ThanksPane&) = delete;

    View body(ColourScheme scheme);
    void attach(const ViewHost* host) { this->host = host; }
    // The window went to another tab: a fetch under way is cancelled.
    void left();
    // Offers the web site to the system's share sheet, beside the share chip.
    void tellAFriend();

    std::optional<std::int64_t> stars;

private:
    void fetchStars();

    AppState& hub;
    std::function<void()> redraw;
    const ViewHost* host = nullptr;
    bool appeared = false;
    std::unique_ptr<HTTPSClient::Handle> fetch;
    std::shared_ptr<ThanksPane*> self;
};

} // namespace trelis
