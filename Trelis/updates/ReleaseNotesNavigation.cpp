/*
 * Sorts each navigation into one of three answers: open in the browser, load in the page, or
 * refuse. The cause of the navigation is looked at first, and only activated links are put to the
 * link test. Both functions depend on their arguments alone, and whatever matches no rule is
 * refused.
 */
#include "Trelis/updates/ReleaseNotesNavigation.h"

#include <algorithm>
#include <cctype>

namespace trelis::ReleaseNotesNavigation {

bool isOrdinarySecureLink(const std::string& url) {
    // Anything a URL parser would refuse or repair (spaces, control bytes, backslashes) is refused.
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F || c == '\\'; })) {
        return false;
    }
    const auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "https") return false;
    // A colon at the very end is no problem: compare may start at the string's length and then
    // finds no slashes.
    if (url.compare(colon + 1, 2, "//") != 0) return false;
    const auto authorityStart = colon + 3;
    const auto authorityEnd = url.find_first_of("/?#", authorityStart);
    const std::string authority =
        url.substr(authorityStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
    // Any user-info part, even an empty one, names a user or password.
    if (authority.find('@') != std::string::npos) return false;
    std::string host = authority;
    // A bracketed address has colons of its own, so it is cut at the bracket and not at the first
    // colon: "[::1]:8443" gives "[::1]", while "example.com:443" gives "example.com".
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos) return false;
        host = host.substr(0, close + 1);
    } else if (const auto port = host.find(':'); port != std::string::npos) {
        host = host.substr(0, port);
    }
    return !host.empty() && host != "[]";
}

Decision decide(const std::optional<std::string>& url, NavigationType navigationType, bool inMainFrame) {
    if (!url) return Decision::cancel();
    if (navigationType == NavigationType::linkActivated) {
        return isOrdinarySecureLink(*url) ? Decision::open(*url) : Decision::cancel();
    }
    if (navigationType == NavigationType::other && inMainFrame && *url == "about:blank") return Decision::allow();
    return Decision::cancel();
}

} // namespace trelis::ReleaseNotesNavigation
