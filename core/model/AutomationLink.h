#pragma once

// Requests that arrive as "ambrel:" links (search, show, hide, move an icon, add or remove a
// separator). Links come from anywhere: `parse` refuses anything that is not a well-formed,
// complete request, whatever its length or content, and never throws.

#include "core/model/Section.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trelis {

struct AutomationLink {
    // Next to which icon.
    struct Place {
        enum class Kind {
            before,
            after,
        };
        Kind kind = Kind::after;
        std::string icon;
        bool operator==(const Place&) const = default;
    };

    struct Search {
        std::optional<std::string> text;
        bool operator==(const Search&) const = default;
    };
    struct Move {
        std::string icon;
        std::optional<Section> to;
        std::optional<Place> place;
        bool operator==(const Move&) const = default;
    };
    struct AddSeparator {
        std::optional<Section> to;
        std::optional<Place> place;
        bool operator==(const AddSeparator&) const = default;
    };
    struct RemoveSeparator {
        std::optional<std::string> id;
        std::optional<Place> place;
        bool operator==(const RemoveSeparator&) const = default;
    };
    struct Show {
        bool operator==(const Show&) const = default;
    };
    struct ShowAll {
        bool operator==(const ShowAll&) const = default;
    };
    struct Hide {
        bool operator==(const Hide&) const = default;
    };
    struct Toggle {
        bool operator==(const Toggle&) const = default;
    };

    std::variant<Search, Move, AddSeparator, RemoveSeparator, Show, ShowAll, Hide, Toggle> request;
    bool operator==(const AutomationLink&) const = default;

    static constexpr std::string_view scheme = "ambrel";
    // In UTF-8 bytes of the whole link.
    static constexpr std::size_t maxLinkLength = 4096;
    // In Unicode scalars; longer query values and search texts are cut.
    static constexpr std::size_t maxValueLength = 200;

    // Whether `text` begins with this scheme and its colon, in any letter case (schemes are
    // case-insensitive): a link meant for the program, whether or not it asks for anything.
    static bool hasScheme(std::string_view text);

    // The request a link stands for, or none for anything that is not a valid request.
    static std::optional<AutomationLink> parse(std::string_view link);

    // "visible", "hidden", "always-hidden" and the like, in any letter case, hyphens and spaces
    // ignored.
    static std::optional<Section> sectionWord(std::string_view word);

    // "search", "move", "add-separator", "remove-separator", "show", "show-all", "hide", "toggle".
    std::string_view verb() const;

    // What a refused link is logged as: its scheme cut to 20 characters ("?" without one), ":",
    // and its host, else its path, cut to 40 characters; control characters and broken UTF-8 are
    // replaced so that a link cannot forge log lines.
    static std::string ignoredText(std::string_view link);
};

} // namespace trelis
