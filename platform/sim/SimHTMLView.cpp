/*
 * Stands in for a web view: it takes in a page given as a string, records what the page would
 * request, and draws its text with the desktop's own views. Loads, link clicks and refreshes pass
 * through decide, which asks the navigation decider and files the URL as allowed or cancelled. An
 * allowed load stores the page, then takeInPage walks its tags and sorts resource URLs into
 * requested and blocked under the page's content security policy. renderedPage builds the picture
 * from textBlocks, and evaluateJavaScript measures that same picture, so the reported height fits
 * what is drawn.
 */
#include "sim/SimHTMLView.h"

#include "platform/view/TextMeasurer.h"
#include "platform/view/ViewLayout.h"
#include "sim/SimViewGraphics.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

namespace trelis {

namespace {

// The one script evaluateJavaScript answers. The comparison is exact apart from white space at the
// ends, so the host's measuring script and this text have to change together.
constexpr std::string_view heightScript = "Math.ceil(document.body.getBoundingClientRect().height)";

std::string lowered(std::string_view text) {
    std::string result(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed.
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

struct Tag {
    std::string name;  // lower case; "/p" for a closing tag
    // Keys are lower case. The first of two attributes with the same name is kept, and one without
    // a value maps to an empty string.
    std::map<std::string, std::string> attributes;
};

// Reads the tag that starts at `at` (just after '<'); moves `at` past its '>'.
Tag readTag(const std::string& html, std::size_t& at) {
    Tag tag;
    // A slash ends the name except in first place, which is how "</p>" comes out as "/p" and
    // callers can tell closing tags by the first character.
    std::size_t i = at;
    while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>' &&
           !(html[i] == '/' && i > at)) {
        ++i;
    }
    tag.name = lowered(std::string_view(html).substr(at, i - at));
    while (i < html.size() && html[i] != '>') {
        while (i < html.size() && (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/')) ++i;
        const std::size_t nameStart = i;
        while (i < html.size() && html[i] != '=' && html[i] != '>' && !std::isspace(static_cast<unsigned char>(html[i]))) {
            ++i;
        }
        std::string name = lowered(std::string_view(html).substr(nameStart, i - nameStart));
        std::string value;
        while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                // Inside quotes a '>' or a space belongs to the value. Without the closing quote
                // the value runs to the end of the page.
                const char quote = html[i++];
                const auto end = html.find(quote, i);
                const auto stop = end == std::string::npos ? html.size() : end;
                value = html.substr(i, stop - i);
                i = end == std::string::npos ? html.size() : end + 1;
            } else {
                const std::size_t valueStart = i;
                while (i < html.size() && html[i] != '>' && !std::isspace(static_cast<unsigned char>(html[i]))) ++i;
                value = html.substr(valueStart, i - valueStart);
            }
        }
        if (!name.empty()) tag.attributes.emplace(std::move(name), std::move(value));
        if (i == nameStart) ++i;
    }
    at = i < html.size() ? i + 1 : html.size();
    return tag;
}

using Policy = std::map<std::string, std::vector<std::string>>;

Policy parsePolicy(const std::string& text) {
    // Directives are split at semicolons and their words at white space: "img-src data: https:;
    // script-src 'none'" gives img-src two sources and script-src one. When a directive is
    // repeated, emplace keeps the first. A directive without sources is stored with an empty list,
    // which permits nothing.
    Policy policy;
    std::stringstream directives(text);
    std::string directive;
    while (std::getline(directives, directive, ';')) {
        std::stringstream words(directive);
        std::string name;
        // Skips the blank piece that a doubled semicolon or one followed by a space leaves.
        if (!(words >> name)) continue;
        std::vector<std::string> sources;
        for (std::string source; words >> source;) sources.push_back(lowered(source));
        policy.emplace(lowered(name), std::move(sources));
    }
    return policy;
}

// Finds the list that governs a directive, falling back from frame-src to child-src and from
// there, or from other directives, to default-src. A null result means unrestricted, unlike an
// empty list. The pointer leads into the policy and lasts only as long as the policy does.
const std::vector<std::string>* sourcesFor(const std::optional<Policy>& policy, const std::string& directive) {
    if (!policy) return nullptr;
    if (auto found = policy->find(directive); found != policy->end()) return &found->second;
    if (directive == "frame-src") {
        if (auto found = policy->find("child-src"); found != policy->end()) return &found->second;
    }
    if (auto found = policy->find("default-src"); found != policy->end()) return &found->second;
    return nullptr;
}

// Whether a policy lets the page request `url` for `directive`. The page has no origin of its own
// (it was loaded from a string), so 'self' matches nothing.
bool permits(const std::optional<Policy>& policy, const std::string& directive, const std::string& url) {
    const auto* sources = sourcesFor(policy, directive);
    if (!sources) return true;
    const std::string target = lowered(url);
    const auto colon = target.find(':');
    // The scheme keeps its colon so that it compares directly with a source such as "https:". A
    // URL without a colon has an empty scheme and cannot match a scheme source.
    const std::string scheme = colon == std::string::npos ? "" : target.substr(0, colon + 1);
    for (const auto& source : *sources) {
        if (source == "'none'") return false;
        // The wildcard leaves out data: and blob: URLs; they pass only when their scheme is listed
        // itself.
        if (source == "*" && scheme != "data:" && scheme != "blob:") return true;
        if (!scheme.empty() && source == scheme) return true;
        if (source.find("://") != std::string::npos && target.starts_with(source)) return true;
    }
    return false;
}

bool permitsInline(const std::optional<Policy>& policy, const std::string& directive) {
    const auto* sources = sourcesFor(policy, directive);
    if (!sources) return true;
    // Only the 'unsafe-inline' keyword is looked for, so once a governing list exists, inline code
    // without that word is refused.
    return std::find(sources->begin(), sources->end(), "'unsafe-inline'") != sources->end();
}

// ---- The page as drawn: blocks of formatted text ----

// The character an entity stands for ("amp", "#39", "#x2019"), UTF-8; none for one not known.
std::optional<std::string> entity(std::string_view name) {
    // The transparent comparator std::less<> lets a string_view be looked up without building a
    // string. Names are matched with their case.
    static const std::map<std::string, std::string, std::less<>> named{
        {"amp", "&"},        {"lt", "<"},         {"gt", ">"},         {"quot", "\""},       {"apos", "'"},
        {"nbsp", "\u00A0"},  {"mdash", "\u2014"}, {"ndash", "\u2013"}, {"hellip", "\u2026"}, {"rsquo", "\u2019"},
        {"lsquo", "\u2018"}, {"ldquo", "\u201C"}, {"rdquo", "\u201D"}, {"bull", "\u2022"},   {"copy", "\u00A9"},
        {"rarr", "\u2192"},  {"larr", "\u2190"},  {"middot", "\u00B7"}};
    if (auto found = named.find(name); found != named.end()) return found->second;
    if (name.size() < 2 || name.front() != '#') return std::nullopt;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits are the most that surely fit: hexadecimal reaches 0xFFFFFFFF and decimal
    // 99999999, so the 32-bit sum below cannot overflow.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t code = 0;
    for (char c : digits) {
        const int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : hex && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                                                : -1;
        if (value < 0) return std::nullopt;
        // For "#x2019" the digits 2, 0, 1, 9 take the code through 2, 32, 513 and 8217, which is
        // 0x2019.
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
    }
    // Zero, surrogates and values past the Unicode range become the replacement character. This
    // has to come before U8_APPEND_UNSAFE, which does not check its input.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, code);
    std::string out(bytes, static_cast<std::size_t>(length));
    return out;
}

// One block of the page, drawn as one row of the column in renderedPage. The runs are byte ranges
// into text, with the end not included.
struct TextBlock {
    enum class Kind { paragraph, heading, item, preformatted };
    Kind kind = Kind::paragraph;
    int level = 0;  // headings: 1 to 6; list items: how deep the list is
    std::string text;
    std::vector<TextRun> runs;
};

// Reads a page the way a browser sets its text: block elements start a new block, runs of white
// space fold into one space (not inside <pre>), entities are decoded, bold and link spans become
// runs; what the head, scripts and styles hold is not shown.
std::vector<TextBlock> textBlocks(const std::string& html) {
    std::vector<TextBlock> blocks;
    TextBlock current;
    // Nesting depths, not flags, so "<b><strong>x</strong>y</b>" keeps y bold. They are held at
    // zero or above, so a stray closing tag cannot cancel a later opening one, and they carry over
    // from block to block.
    int listDepth = 0, bold = 0, link = 0, preformatted = 0;
    // Closes the current block. Trimming the trailing space can leave runs reaching past the text,
    // so they are clipped and empty ones dropped: "Hello " in bold has a run of 0 to 6, which
    // becomes 0 to 5. A block without text is not added, so tags that follow one another directly
    // leave no gaps.
    auto finish = [&] {
        while (!current.text.empty() && current.text.back() == ' ') current.text.pop_back();
        for (auto& run : current.runs) run.end = std::min(run.end, current.text.size());
        std::erase_if(current.runs, [](const TextRun& run) { return run.start >= run.end; });
        if (!current.text.empty()) blocks.push_back(std::move(current));
        current = TextBlock{};
    };
    // Starting a block ends the one before it. Callers flush the pending text first, or it would
    // land in the new block.
    auto start = [&](TextBlock::Kind kind, int level) {
        finish();
        current.kind = kind;
        current.level = level;
    };
    auto append = [&](std::string_view words) {
        if (words.empty()) return;
        const std::size_t from = current.text.size();
        current.text += words;
        // One run covers the whole stretch, which works because the bold and link depths change
        // only after a flush. Text that is both bold and a link gets both in a single run.
        if (bold > 0 || link > 0) {
            TextRun run{from, current.text.size()};
            if (bold > 0) run.weight = FontWeight::semibold;
            if (link > 0) run.colour = ViewColour::of(ViewColour::Role::accent);
            current.runs.push_back(run);
        }
    };
    std::string pending;  // text not yet appended, so runs cover whole stretches
    auto flush = [&] {
        append(pending);
        pending.clear();
    };
    std::size_t at = 0;
    while (at < html.size()) {
        const char c = html[at];
        if (c == '<') {
            if (html.compare(at + 1, 3, "!--") == 0) {
                const auto end = html.find("-->", at + 4);
                at = end == std::string::npos ? html.size() : end + 3;
                continue;
            }
            if (at + 1 >= html.size() || !(std::isalpha(static_cast<unsigned char>(html[at + 1])) || html[at + 1] == '/' ||
                                           html[at + 1] == '!')) {
                pending += c;  // a lone "<" is text
                ++at;
                continue;
            }
            // The text before the tag has to be appended under the old bold and link depths and
            // into the old block, before the tag changes either.
            flush();
            ++at;
            const Tag tag = readTag(html, at);
            const bool closing = !tag.name.empty() && tag.name.front() == '/';
            const std::string name = closing ? tag.name.substr(1) : tag.name;
            if (!closing && (name == "head" || name == "script" || name == "style" || name == "title")) {
                // Stops at the closing tag, not past it, and the next turn reads that tag like
                // others. Lowering keeps the byte length, so the position found is valid in the
                // original page. Without a closing tag the rest of the page is skipped.
                const auto end = lowered(html).find("</" + name, at);
                at = end == std::string::npos ? html.size() : end;
                continue;
            }
            if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
                // A closing heading starts a plain paragraph, so loose text after it does not take
                // on the heading's style.
                if (closing) start(TextBlock::Kind::paragraph, 0);
                else start(TextBlock::Kind::heading, name[1] - '0');
            } else if (name == "li") {
                // An item outside a list counts as depth 1, so it is still indented.
                if (closing) start(TextBlock::Kind::paragraph, 0);
                else start(TextBlock::Kind::item, std::max(1, listDepth));
            } else if (name == "ul" || name == "ol") {
                listDepth = std::max(0, listDepth + (closing ? -1 : 1));
                start(TextBlock::Kind::paragraph, 0);
            } else if (name == "pre") {
                preformatted = std::max(0, preformatted + (closing ? -1 : 1));
                start(closing ? TextBlock::Kind::paragraph : TextBlock::Kind::preformatted, 0);
            } else if (name == "p" || name == "div" || name == "br" || name == "blockquote" || name == "tr" ||
                       name == "hr" || name == "section" || name == "dd" || name == "dt") {
                // Opening and closing tags both break the block here. Inside <pre> the new block
                // stays preformatted, so a <br> there does not change the font.
                start(preformatted > 0 ? TextBlock::Kind::preformatted : TextBlock::Kind::paragraph, 0);
            } else if (name == "b" || name == "strong" || name == "th") {
                bold = std::max(0, bold + (closing ? -1 : 1));
            } else if (name == "a") {
                link = std::max(0, link + (closing ? -1 : 1));
            }
            continue;
        }
        if (c == '&') {
            const auto end = html.find(';', at);
            // The limit keeps a plain ampersand from pairing with a far-off semicolon; "&hellip;"
            // needs a distance of 7. An ampersand that does not decode falls through and is kept
            // as text.
            if (end != std::string::npos && end - at <= 10) {
                if (auto decoded = entity(std::string_view(html).substr(at + 1, end - at - 1))) {
                    pending += *decoded;
                    at = end + 1;
                    continue;
                }
            }
        }
        if (std::isspace(static_cast<unsigned char>(c)) && preformatted == 0) {
            // Both buffers are looked at because a flush at a tag empties pending. In "a <b> b"
            // the second space sees the one already in current.text and is dropped, giving "a b".
            const bool atLineStart = current.text.empty() && pending.empty();
            const bool afterSpace = !pending.empty() ? pending.back() == ' ' : !current.text.empty() && current.text.back() == ' ';
            if (!atLineStart && !afterSpace) pending += ' ';
        } else if (c == '\n' && preformatted > 0) {
            // Each preformatted line becomes a block of its own. The flush puts the line's text
            // into its block before start closes it.
            flush();
            start(TextBlock::Kind::preformatted, 0);
        } else {
            pending += c;
        }
        ++at;
    }
    // The text after the last tag is still pending here, so it has to be flushed before the last
    // block is closed.
    flush();
    finish();
    return blocks;
}

// Lays the page out as the desktop sets text, for the height the host's measuring script asks for;
// it draws nothing.
class PageTextSetter final : public ViewGraphics {
public:
    // Both overloads go to SimViewGraphics, so a height measured here follows the same text
    // metrics as the desktop's.
    TextMetrics measure(const std::string& text, const Font& font, std::optional<double> wrapWidth) override {
        return SimViewGraphics::measureText(text, {}, font, wrapWidth);
    }
    TextMetrics measure(const std::string& text, const std::vector<TextRun>& runs, const Font& font,
                        std::optional<double> wrapWidth) override {
        return SimViewGraphics::measureText(text, runs, font, wrapWidth);
    }
    bool hasSymbol(const std::string&) const override { return false; }
    Bitmap paint(const std::vector<Drawing>&, Size, double, std::uint32_t) override { return {}; }
    void repaint(Bitmap&, const std::vector<Drawing>&, double, std::uint32_t, const std::vector<Rect>&) override {}
};

} // namespace

View SimHTMLView::renderedPage() const {
    // Before the first allowed load there is an empty view, without the padding and width that
    // even a page with no text gets.
    if (loadCount == 0) return View();
    std::vector<View> shown;
    for (auto& block : textBlocks(page)) {
        static constexpr double headingSizes[] = {22, 18, 15, 13, 12, 11};
        View words = Views::text(block.text, block.runs).fixedSize(false, true);
        switch (block.kind) {
        case TextBlock::Kind::heading:
            // The level is 1 to 6, as textBlocks sets it from the tag, so h1 takes 22 and h6 takes
            // 11.
            shown.push_back(words.font(Font::of(headingSizes[block.level - 1], FontWeight::semibold)));
            break;
        case TextBlock::Kind::item:
            // Numbered lists get the bullet too. The inset grows by 14 for each list level: 14 for
            // an outer item, 28 for one in a nested list.
            shown.push_back(Views::hStack({Views::text("\u2022"), words}, VerticalAlignment::firstTextBaseline, 6)
                                .padding({0, 14.0 * block.level, 0, 0}));
            break;
        case TextBlock::Kind::preformatted:
            shown.push_back(words.font(Font::of(12, FontWeight::regular)));
            break;
        case TextBlock::Kind::paragraph:
            shown.push_back(words);
            break;
        }
    }
    return Views::vStack(std::move(shown), HorizontalAlignment::leading, 6)
        .font(Font{13})
        .padding({8, 16, 8, 16})
        .frame({.width = frameWidth, .alignment = Alignment::topLeading});
}

// The list of pages is shared with whoever passed it in and may be null, in which case loads are
// not added to it.
SimHTMLView::SimHTMLView(HTMLViewConfiguration configuration, double width, double height,
                         std::shared_ptr<std::vector<std::string>> pages)
    : HTMLView(configuration, width, height), pages(std::move(pages)) {}

std::unique_ptr<HTMLView> SimHTMLViews::makeView(HTMLViewConfiguration configuration, double width, double height) {
    // Views made here share one list, so it holds their loaded pages in the order of loading.
    return std::make_unique<SimHTMLView>(configuration, width, height, pages);
}

void SimHTMLView::decide(const NavigationAction& action, std::function<void()> onAllow) {
    const std::string url = action.url.value_or("");
    // With no decider installed, a navigation is allowed at once and recorded like an allowed one.
    if (!navigationDecider) {
        allowed.push_back(url);
        onAllow();
        return;
    }
    // Shared, because a std::function can be copied: the copies of the callback then see the same
    // flag, and only the first answer to reach any of them counts.
    auto answered = std::make_shared<bool>(false);
    navigationDecider(action, [this, url, answered, onAllow = std::move(onAllow)](NavigationPolicy policy) {
        if (*answered) return;  // a second answer would be a programming error; the first one holds
        *answered = true;
        if (policy == NavigationPolicy::allow) {
            // Recorded before onAllow runs, since loading a page can start a refresh that comes
            // back through decide. The page's own URL thus stands ahead of the refresh target's.
            allowed.push_back(url);
            onAllow();
        } else {
            cancelled.push_back(url);
        }
    });
}

void SimHTMLView::loadHTMLString(const std::string& html, std::optional<std::string> baseURL) {
    NavigationAction action{baseURL.value_or("about:blank"), NavigationType::other, true};
    // This runs only when the load is allowed; a refused one leaves the earlier page and the count
    // as they were. The page is stored and taken in before didFinish, so a host that asks for the
    // height from that callback measures the new page.
    decide(action, [this, html] {
        ++loadCount;
        page = html;
        if (pages) pages->push_back(html);
        takeInPage(html);
        if (didFinish) didFinish();
    });
}

void SimHTMLView::takeInPage(const std::string& html) {
    // Filled in while the tags are read in page order, so the policy governs only what comes after
    // its meta tag. An image ahead of it is checked against no policy and counts as requested.
    std::optional<Policy> policy;
    std::optional<std::string> refreshTarget;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos) {
        ++at;
        if (html.compare(at, 3, "!--") == 0) {
            const auto end = html.find("-->", at);
            at = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        Tag tag = readTag(html, at);
        // Tells a missing attribute, which gives none, from an empty one, which gives an empty
        // string. Names have to be passed in lower case, as readTag stores them.
        auto attribute = [&](const char* name) -> std::optional<std::string> {
            auto found = tag.attributes.find(name);
            if (found == tag.attributes.end()) return std::nullopt;
            return trimmed(found->second);
        };
        // Files the URL under requested or blocked according to the policy read so far. A missing
        // or empty URL leaves no trace in either list.
        auto request = [&](const std::string& directive, const std::optional<std::string>& url) {
            if (!url || url->empty()) return;
            if (permits(policy, directive, *url)) requested.push_back(*url);
            else blocked.push_back(*url);
        };
        if (tag.name == "meta") {
            const auto equiv = lowered(attribute("http-equiv").value_or(""));
            // The first policy stays in force; a later one is not read.
            if (equiv == "content-security-policy" && !policy) policy = parsePolicy(attribute("content").value_or(""));
            if (equiv == "refresh") {
                // The delay is ignored. "5; url=Next.html" has "url=" at position 3, so the target
                // starts at 7 and is "Next.html"; only the search uses the lowered copy, and the
                // target keeps its case. Content without "url=" gives about:blank.
                const auto content = attribute("content").value_or("");
                const auto urlAt = lowered(content).find("url=");
                refreshTarget = urlAt == std::string::npos ? std::string("about:blank") : trimmed(content.substr(urlAt + 4));
            }
        } else if (tag.name == "script") {
            // With page scripts off, an external script is blocked whatever the policy says, and
            // an inline one is simply not counted.
            if (auto source = attribute("src")) {
                if (config.pageScriptsEnabled) request("script-src", source);
                else blocked.push_back(*source);
            } else if (config.pageScriptsEnabled && permitsInline(policy, "script-src")) {
                // Inline scripts are counted, not executed.
                ++scriptsRun;
            }
            // Jumps over the script's text, so a '<' in the code is not taken for a tag.
            const auto end = lowered(html).find("</script", at);
            at = end == std::string::npos ? html.size() : end;
        } else if (tag.name == "img" || tag.name == "source" || tag.name == "video" || tag.name == "audio") {
            request(tag.name == "img" ? "img-src" : "media-src", attribute("src"));
        } else if (tag.name == "link") {
            // The word is searched for within rel, so "alternate stylesheet" counts as well. Other
            // links, such as icons, are checked against default-src.
            if (lowered(attribute("rel").value_or("")).find("stylesheet") != std::string::npos) {
                request("style-src", attribute("href"));
            } else if (auto href = attribute("href")) {
                request("default-src", href);
            }
        } else if (tag.name == "iframe" || tag.name == "frame") {
            request("frame-src", attribute("src"));
        } else if (tag.name == "object" || tag.name == "embed") {
            request("object-src", attribute(tag.name == "object" ? "data" : "src"));
        }
    }
    // Held back until the whole page is read, so the page's resources are recorded before the
    // refresh target. The last refresh tag wins, and its navigation goes to the decider, not
    // through the page's policy.
    if (refreshTarget) navigate({*refreshTarget, NavigationType::reload, true});
}

void SimHTMLView::evaluateJavaScript(const std::string& script,
                                  std::function<void(std::expected<double, std::string>)> completion) {
    // Any other script is answered with an error, so the completion is called exactly once on
    // either path, before this method returns.
    if (trimmed(script) != heightScript) {
        completion(std::unexpected(std::string("unsupported script")));
        return;
    }
    // The page's text as it is drawn, at the web view's width.
    PageTextSetter setter;
    TextMeasurer texts(setter);
    ViewLayout layout(texts, setter);
    // The width is fixed and the height left open, so the text wraps as in the drawn page and the
    // layout gives the height it needs. Rounding up matches the Math.ceil in the script: 120.2 is
    // reported as 121.
    const Size size = layout.sizeThatFits(renderedPage(), ProposedSize{frameWidth, std::nullopt}, ViewEnvironment{});
    completion(std::ceil(size.height));
}

// The URL is not looked up in the page, so a test can click a link the page does not contain.
void SimHTMLView::clickLink(const std::string& url) { navigate({url, NavigationType::linkActivated, true}); }

void SimHTMLView::navigate(const NavigationAction& action) {
    // Runs only for an allowed navigation; a refused one appears in cancelled and not in
    // requested. The stored page stays as it is, so the drawing and the measured height do not
    // change.
    decide(action, [this, action] {
        // Allowed navigations would replace the page; nothing here is ever fetched.
        if (action.url) requested.push_back(*action.url);
    });
}

} // namespace trelis
