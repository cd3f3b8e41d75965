#include "sim/SimHTMLView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

namespace trelis {

namespace {

constexpr std::string_view heightScript = "Math.ceil(document.body.getBoundingClientRect().height)";
constexpr double lineHeight = 17;
constexpr double characterWidth = 7;
constexpr double bodyMargins = 16;

std::string lowered(std::string_view text) {
    std::string result(text);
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
    std::map<std::string, std::string> attributes;
};

// Reads the tag that starts at `at` (just after '<'); moves `at` past its '>'.
Tag readTag(const std::string& html, std::size_t& at) {
    Tag tag;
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
    Policy policy;
    std::stringstream directives(text);
    std::string directive;
    while (std::getline(directives, directive, ';')) {
        std::stringstream words(directive);
        std::string name;
        if (!(words >> name)) continue;
        std::vector<std::string> sources;
        for (std::string source; words >> source;) sources.push_back(lowered(source));
        policy.emplace(lowered(name), std::move(sources));
    }
    return policy;
}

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
    const std::string scheme = colon == std::string::npos ? "" : target.substr(0, colon + 1);
    for (const auto& source : *sources) {
        if (source == "'none'") return false;
        if (source == "*" && scheme != "data:" && scheme != "blob:") return true;
        if (!scheme.empty() && source == scheme) return true;
        if (source.find("://") != std::string::npos && target.starts_with(source)) return true;
    }
    return false;
}

bool permitsInline(const std::optional<Policy>& policy, const std::string& directive) {
    const auto* sources = sourcesFor(policy, directive);
    if (!sources) return true;
    return std::find(sources->begin(), sources->end(), "'unsafe-inline'") != sources->end();
}

} // namespace

SimHTMLView::SimHTMLView(HTMLViewConfiguration configuration, double width, double height,
                         std::shared_ptr<std::vector<std::string>> pages)
    : HTMLView(configuration, width, height), pages(std::move(pages)) {}

std::unique_ptr<HTMLView> SimHTMLViews::makeView(HTMLViewConfiguration configuration, double width, double height) {
    return std::make_unique<SimHTMLView>(configuration, width, height, pages);
}

void SimHTMLView::decide(const NavigationAction& action, std::function<void()> onAllow) {
    const std::string url = action.url.value_or("");
    if (!navigationDecider) {
        allowed.push_back(url);
        onAllow();
        return;
    }
    auto answered = std::make_shared<bool>(false);
    navigationDecider(action, [this, url, answered, onAllow = std::move(onAllow)](NavigationPolicy policy) {
        if (*answered) return;  // a second answer would be a programming error; the first one holds
        *answered = true;
        if (policy == NavigationPolicy::allow) {
            allowed.push_back(url);
            onAllow();
        } else {
            cancelled.push_back(url);
        }
    });
}

void SimHTMLView::loadHTMLString(const std::string& html, std::optional<std::string> baseURL) {
    NavigationAction action{baseURL.value_or("about:blank"), NavigationType::other, true};
    decide(action, [this, html] {
        ++loadCount;
        page = html;
        if (pages) pages->push_back(html);
        takeInPage(html);
        if (didFinish) didFinish();
    });
}

void SimHTMLView::takeInPage(const std::string& html) {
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
        auto attribute = [&](const char* name) -> std::optional<std::string> {
            auto found = tag.attributes.find(name);
            if (found == tag.attributes.end()) return std::nullopt;
            return trimmed(found->second);
        };
        auto request = [&](const std::string& directive, const std::optional<std::string>& url) {
            if (!url || url->empty()) return;
            if (permits(policy, directive, *url)) requested.push_back(*url);
            else blocked.push_back(*url);
        };
        if (tag.name == "meta") {
            const auto equiv = lowered(attribute("http-equiv").value_or(""));
            if (equiv == "content-security-policy" && !policy) policy = parsePolicy(attribute("content").value_or(""));
            if (equiv == "refresh") {
                const auto content = attribute("content").value_or("");
                const auto urlAt = lowered(content).find("url=");
                refreshTarget = urlAt == std::string::npos ? std::string("about:blank") : trimmed(content.substr(urlAt + 4));
            }
        } else if (tag.name == "script") {
            if (auto source = attribute("src")) {
                if (config.pageScriptsEnabled) request("script-src", source);
                else blocked.push_back(*source);
            } else if (config.pageScriptsEnabled && permitsInline(policy, "script-src")) {
                ++scriptsRun;
            }
            const auto end = lowered(html).find("</script", at);
            at = end == std::string::npos ? html.size() : end;
        } else if (tag.name == "img" || tag.name == "source" || tag.name == "video" || tag.name == "audio") {
            request(tag.name == "img" ? "img-src" : "media-src", attribute("src"));
        } else if (tag.name == "link") {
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
    if (refreshTarget) navigate({*refreshTarget, NavigationType::reload, true});
}

void SimHTMLView::evaluateJavaScript(const std::string& script,
                                  std::function<void(std::expected<double, std::string>)> completion) {
    if (trimmed(script) != heightScript) {
        completion(std::unexpected(std::string("unsupported script")));
        return;
    }
    // Lay the text out in lines: block elements start a new line, long lines wrap at the width.
    const std::size_t perLine = std::max<std::size_t>(1, static_cast<std::size_t>(frameWidth / characterWidth));
    std::size_t lines = 0;
    std::size_t current = 0;
    auto endLine = [&] {
        if (current > 0) lines += (current + perLine - 1) / perLine;
        current = 0;
    };
    std::size_t at = 0;
    while (at < page.size()) {
        if (page[at] == '<') {
            ++at;
            Tag tag = readTag(page, at);
            std::string name = tag.name;
            if (!name.empty() && name.front() == '/') name.erase(0, 1);
            if (name == "script" || name == "style" || name == "head") {
                if (tag.name.front() != '/') {
                    const auto end = lowered(page).find("</" + name, at);
                    at = end == std::string::npos ? page.size() : end;
                }
                continue;
            }
            static const std::vector<std::string> blocks{"p", "li", "br", "div", "h1", "h2", "h3", "h4", "h5", "h6",
                                                         "ul", "ol", "tr", "pre", "hr", "blockquote"};
            if (std::find(blocks.begin(), blocks.end(), name) != blocks.end()) endLine();
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(page[at])) || current > 0) ++current;
        ++at;
    }
    endLine();
    completion(std::ceil(static_cast<double>(lines) * lineHeight + bodyMargins));
}

void SimHTMLView::clickLink(const std::string& url) { navigate({url, NavigationType::linkActivated, true}); }

void SimHTMLView::navigate(const NavigationAction& action) {
    decide(action, [this, action] {
        // Allowed navigations would replace the page; nothing here is ever fetched.
        if (action.url) requested.push_back(*action.url);
    });
}

} // namespace trelis
