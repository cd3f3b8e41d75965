#pragma once

// The one navigation rule of the release notes page: nothing loads inside it but the page itself
// (the initial "about:blank" load of the HTML string), and only ordinary secure web links (https,
// with a host, without a user name or password) leave the program for the user's browser.

#include "platform/HTMLView.h"

#include <optional>
#include <string>

namespace trelis::ReleaseNotesNavigation {

struct Decision {
    enum class Kind {
        open,    // hand `url` to the default browser and keep the page
        allow,   // let the web view load it
        cancel,  // refuse it
    };
    Kind kind = Kind::cancel;
    std::string url;  // only for `open`

    static Decision open(std::string url) { return {Kind::open, std::move(url)}; }
    static Decision allow() { return {Kind::allow, {}}; }
    static Decision cancel() { return {Kind::cancel, {}}; }
    bool operator==(const Decision& other) const {
        return kind == other.kind && (kind != Kind::open || url == other.url);
    }
};

// A navigation with no target frame (a new window) counts as not in the main frame.
Decision decide(const std::optional<std::string>& url, NavigationType navigationType, bool inMainFrame);

// Whether `url` is an ordinary secure web link.
bool isOrdinarySecureLink(const std::string& url);

} // namespace trelis::ReleaseNotesNavigation
