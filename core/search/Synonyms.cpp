/*
 * Turns a name and an optional identifier into extra search words by testing them against every
 * row of a constant table. The name is normalized and split at spaces, then tried both word by
 * word and with its words joined, so spacing does not matter. A lowered system identifier offers a
 * second way to match a row. Each matching row adds its synonyms in table order, so a name can
 * collect words from several rows, and one that matches none gets an empty list.
 */
#include "core/search/Synonyms.h"

#include "core/search/FoldedText.h"

#include <algorithm>

namespace trelis::Synonyms {

namespace {

// One term or one fragment is enough to select the row, and then all its synonyms are added. Terms
// are held against the name, fragments against the identifier.
struct Row {
    std::vector<std::string_view> terms;
    std::vector<std::string_view> fragments;
    std::vector<std::string_view> synonyms;
};

// Comparisons are byte for byte, so terms must be written as normalized names without spaces, and
// fragments in lower case; other spellings would not match.
const Row table[] = {
    {{"wifi", "airport"}, {"menuextra.wifi", "menuextra.airport"}, {"wifi", "wlan", "wireless", "network"}},
    {{"bluetooth"}, {"menuextra.bluetooth"}, {"bt"}},
    {{"sound", "volume"}, {"menuextra.sound", "menuextra.volume"}, {"vol", "volume", "audio", "output"}},
    {{"battery"}, {"menuextra.battery"}, {"batt", "power"}},
    {{"focus", "donotdisturb"}, {"donotdisturb", "focus"}, {"dnd", "do not disturb"}},
    {{"vpn"}, {"menuextra.vpn"}, {"vpn", "tunnel"}},
    {{"textinput", "keyboard", "inputmenu", "inputsource"}, {"textinputmenuagent", "menuextra.textinput"},
     {"kb", "keyboard", "input", "language"}},
    {{"controlcenter"}, {"menuextra.controlcenter"}, {"cc"}},
    {{"display", "displays"}, {"menuextra.display"}, {"brightness", "screen"}},
    {{"airdrop"}, {"menuextra.airdrop"}, {"air drop", "share"}},
    {{"nowplaying"}, {"menuextra.nowplaying"}, {"music", "media", "play"}},
    {{"clock"}, {"menuextra.clock"}, {"time", "date"}},
    {{"spotlight"}, {"menuextra.spotlight"}, {"search"}},
    {{"siri"}, {"com.apple.siri", "menuextra.siri"}, {"assistant"}},
    {{"quicknote"}, {"quicknote"}, {"quick note", "note"}},
    {{"screenmirroring", "airplay"}, {"menuextra.airplay", "menuextra.screenmirroring", "airplayuiagent"},
     {"airplay", "mirror"}},
    {{"fastuserswitching", "userswitcher", "users"}, {"menuextra.user"}, {"user", "account"}},
    {{"timemachine"}, {"timemachine"}, {"backup"}},
    {{"notificationcenter", "notifications"}, {"notificationcenter"}, {"notifications", "nc"}},
};

// Identifiers are bundle identifiers and item titles; ASCII lowering is all they need.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool applies(const Row& row, const std::string& joined, const std::vector<std::string_view>& words,
             const std::optional<std::string>& identifier) {
    for (std::string_view term : row.terms) {
        if (term == joined || std::find(words.begin(), words.end(), term) != words.end()) {
            return true;
        }
        // Only terms of eight bytes or more may match inside a longer name: "bluetooth" is found
        // in "mybluetooth", while "vpn" or "airport" (seven bytes) must be a whole word or the
        // whole joined name. This keeps short terms from matching by chance inside unrelated
        // words.
        if (term.size() > 7 && joined.find(term) != std::string::npos) {
            return true;
        }
    }
    if (identifier) {
        for (std::string_view fragment : row.fragments) {
            if (identifier->find(fragment) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::vector<std::string> expand(std::string_view name, std::optional<std::string_view> identifier) {
    const std::string normalized = FoldedText::normalized(name);
    // These views point into the normalized string, which therefore has to stay alive and
    // unchanged until the table has been searched.
    std::vector<std::string_view> words;
    std::string joined;
    std::size_t start = 0;
    while (start < normalized.size()) {
        std::size_t end = normalized.find(' ', start);
        if (end == std::string::npos) end = normalized.size();
        // Empty stretches between neighbouring spaces are skipped. A normalized name "now playing"
        // gives the words "now" and "playing" and the joined form "nowplaying", which is the
        // spelling the table uses.
        if (end > start) {
            words.push_back(std::string_view(normalized).substr(start, end - start));
            joined.append(normalized, start, end - start);
        }
        start = end + 1;
    }
    std::optional<std::string> taking;
    if (identifier) {
        std::string lower = lowered(*identifier);
        if (lower.starts_with("com.apple.")) {
            taking = std::move(lower);
        }
    }
    std::vector<std::string> out;
    for (const Row& row : table) {
        if (!applies(row, joined, words, taking)) {
            continue;
        }
        for (std::string_view synonym : row.synonyms) {
            if (std::find(out.begin(), out.end(), synonym) == out.end()) {
                out.emplace_back(synonym);
            }
        }
    }
    return out;
}

} // namespace trelis::Synonyms
