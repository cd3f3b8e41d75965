// Search ranking per keystroke over 10,000 candidates, the way the command bar ranks as the user
// types, and what laying out its tables costs when the command bar opens. Budget: wall time per
// keystroke (the user waits for it), the worst keystroke (the first, which matches the most) under
// 0.5 ms; `BM_TypeQuery` gives the mean over a typed query.

#include "core/search/SearchRanker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace trelis;

const Instant now = JSONCoding::instantFromReferenceSeconds(760'000'000);
const std::string typed = "Control Ce";  // ten characters, typed one at a time

// Names as menus and settings have them: mixed case, camel case, accents, digits, punctuation.
const std::vector<std::string> vocabulary{
    "Bluetooth", "Wi-Fi", "Control", "Center", "Battery", "Clock", "Sound", "Display", "Focus", "Keyboard",
    "Spotlight", "Siri", "AirDrop", "Now", "Playing", "Time", "Machine", "Notification", "Screen", "Mirroring",
    "Boxwell", "Chatterly", "Meetvia", "Gaugely", "Menus", "Barkeepr", "Quillon", "Lockhaven", "Crateship", "Snapframe",
    "Tilewise", "Wakewell", "Brewlight", "Datewise", "Tallies", "Überblick", "Café", "Résumé", "Turret",
    "Mail", "Calendar", "Skyglass", "Stocks", "Music", "Podcasts", "Tunnelo", "Tunnelwick", "Little", "Sentry",
    "Hidden", "Bar", "Helper", "Agent", "Status", "Monitor", "CPU", "GPU", "Network", "Memory", "Disk",
    "PDFViewer", "MP3Player", "Settings", "General", "Appearance", "Hot", "Keys", "Search", "Window",
    "Manager", "Clipboard", "History", "Translator", "Timer", "Pomodoro", "Notes", "Reminder", "Backup",
    "Sync", "Cloud", "Drive", "Photos", "Camera", "Microphone", "Volume", "Brightness", "Night", "Shift",
};

// Titles as the command bar meets them: words of menus, settings and applications, where the
// short prefixes a user types first ("re", "ac") start or sit inside most of them.
const std::vector<std::string> titleWords{
    "Reveal", "Recording", "Rearrange", "Reset", "Restart", "Remove", "Record", "Recent", "Reminders", "Refresh",
    "Screen", "Share", "Show", "Hide", "Hidden", "Always", "Account", "Accent", "Action", "Actions", "Activity",
    "Access", "Accessibility", "Active", "Network", "New", "Next", "Notes", "Connect", "Connection", "Contacts",
    "Control", "Center", "Sector", "Select", "Selection", "Secure", "Settings", "Search", "Preferences", "Create",
    "Delete", "Device", "Devices", "Display", "Displays", "Direct", "Detect", "Protect", "Project", "Inspect",
    "Manage", "Manager", "Message", "Messages", "Notification", "Notifications", "General", "Appearance",
    "Behavior", "Keyboard", "Shortcut", "Shortcuts", "Menu", "Bar", "Item", "Items", "Icon", "Icons", "Layout",
    "Export", "Import", "Backup", "Restore", "Clear", "History", "Update", "Updates", "Check", "Release", "Notes",
    "Aerial", "Caesar", "Maestro", "Nearby", "Reader", "Resize", "Stream", "Streams", "Area", "Cleaner",
    "Tunnelo", "Quillon", "Boxwell", "Chatterly", "Meetvia", "Lockhaven", "Crateship", "Snapframe", "Wakewell",
};

std::vector<SearchCandidate> makeCorpus(std::size_t count, const std::vector<std::string>& lexicon = vocabulary,
                                       std::uint32_t seed = 20261214) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> word(0, lexicon.size() - 1);
    std::uniform_int_distribution<int> words(1, 4);
    std::uniform_int_distribution<int> percent(0, 99);
    auto phrase = [&](int length) {
        std::string out;
        for (int i = 0; i < length; ++i) {
            if (i) out += ' ';
            out += lexicon[word(random)];
        }
        return out;
    };
    std::vector<SearchCandidate> corpus;
    corpus.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const int kindRoll = percent(random);
        const auto kind = kindRoll < 50   ? SearchCandidate::Kind::item
                          : kindRoll < 75 ? SearchCandidate::Kind::launcher
                          : kindRoll < 95 ? SearchCandidate::Kind::setting
                                          : SearchCandidate::Kind::command;
        std::optional<std::string> subtitle;
        if (percent(random) < 40) subtitle = phrase(words(random) + 1);
        std::vector<std::string> keywords;
        for (int k = percent(random) % 4; k > 0; --k) keywords.push_back(phrase(1));
        std::optional<std::string> alias;
        if (percent(random) < 5) alias = phrase(2);
        std::optional<Section> section;
        if (kind == SearchCandidate::Kind::item) section = allSections[static_cast<std::size_t>(percent(random)) % 3];
        corpus.push_back(SearchCandidate::folding("id." + std::to_string(index), kind, phrase(words(random)),
                                                  std::move(subtitle), std::move(keywords), std::move(alias), section,
                                                  percent(random) < 10 ? 1.2 : 1.0));
    }
    return corpus;
}

// Kept as the command bar keeps its candidates for one opening.
SearchCorpus& corpus(std::size_t size = 10'000) {
    static SearchCorpus large(makeCorpus(10'000));
    static SearchCorpus small(makeCorpus(1'000));
    return size == small.size() ? small : large;
}

const SearchHistory& history() {
    static const SearchHistory made = [] {
        SearchHistory out;
        for (int i = 0; i < 300; ++i) {
            out.record("id." + std::to_string(i * 31 % 10'000), typed.substr(0, 1 + i % 10),
                       now - ReferenceDateClock::duration(3600.0 * i));
        }
        return out;
    }();
    return made;
}

// One keystroke: the query typed so far, ranked over the whole corpus.
void BM_RankKeystroke(benchmark::State& state) {
    const std::string query = typed.substr(0, static_cast<std::size_t>(state.range(0)));
    auto& all = corpus();
    const auto& picks = history();
    std::size_t found = 0;
    for (auto _ : state) {
        auto ranked = SearchRanker::rank(query, all, picks, now, 50);
        found = ranked.size();
        benchmark::DoNotOptimize(ranked);
    }
    state.counters["results"] = static_cast<double>(found);
}
BENCHMARK(BM_RankKeystroke)->DenseRange(1, 10)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole typed query, keystroke by keystroke; the rate is per keystroke. The small corpus
// shows the cost when the candidates stay in cache.
void BM_TypeQuery(benchmark::State& state) {
    auto& all = corpus(static_cast<std::size_t>(state.range(0)));
    const auto& picks = history();
    for (auto _ : state) {
        for (std::size_t length = 1; length <= typed.size(); ++length) {
            auto ranked = SearchRanker::rank(typed.substr(0, length), all, picks, now, 50);
            benchmark::DoNotOptimize(ranked);
        }
    }
    state.counters["per keystroke"] = benchmark::Counter(static_cast<double>(state.iterations() * typed.size()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeQuery)->Arg(10'000)->Arg(1'000)->Unit(benchmark::kMillisecond);

// The real-looking titles, with invented names.
SearchCorpus& titledCorpus() {
    static SearchCorpus titled(makeCorpus(10'000, titleWords, 20261216));
    return titled;
}

const std::vector<std::string> shortQueries{"r", "re", "ac", "ae", "ne", "ct", "se", "sh", "rec", "acc",
                                            "a", "e", "ee", "oc", "rr", "ss", "oe", "as", "ll", "sen",
                                            "nnn", "ite"};

// The first keystrokes a user types, over real-looking titles: they match most of the list. The
// second argument 1 ranks by bounds alone, as before short queries were scored from positions.
void BM_RankShortQuery(benchmark::State& state) {
    SearchCorpus& titled = titledCorpus();
    const std::string& query = shortQueries[static_cast<std::size_t>(state.range(0))];
    const bool byBounds = state.range(1) == 1;
    const auto& picks = history();
    std::size_t found = 0;
    for (auto _ : state) {
        auto ranked = byBounds ? SearchRanker::rankByBounds(query, titled, picks, now, 50)
                               : SearchRanker::rank(query, titled, picks, now, 50);
        found = ranked.size();
        benchmark::DoNotOptimize(ranked);
    }
    state.SetLabel(query);
    state.counters["results"] = static_cast<double>(found);
}
BENCHMARK(BM_RankShortQuery)->ArgsProduct({benchmark::CreateDenseRange(0, 21, 1), {0, 1}})->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every query a user can start with, so that no chosen query hides a slow one: each letter, each
// pair of letters and each three (18,278).
std::vector<std::string> shortQueriesOfLetters() {
    std::vector<std::string> out;
    for (char a = 'a'; a <= 'z'; ++a) out.emplace_back(1, a);
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b) out.push_back(std::string{a, b});
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b)
            for (char c = 'a'; c <= 'z'; ++c) out.push_back(std::string{a, b, c});
    return out;
}

struct SweepFigures {
    std::vector<std::pair<double, std::string>> worst;  // the slowest few, slowest first
    double p99 = 0;
    double median = 0;
    std::size_t over = 0;  // over the budget
};

// Per query the median of `rounds` cold rankings, in microseconds of the thread's CPU time: each
// round ranks every query once, in an order of its own drawn at random, so what a query reads is
// rarely still cached from its own ranking before, as when a user types it. The median, not the
// least: a run the machine's load slowed is one of three, but a query that is slow is slow in most.
template <typename Rank>
std::vector<double> coldMedians(const std::vector<std::string>& queries, Rank&& rankOnce, int rounds) {
    // The thread's own CPU time: the other programs of a loaded machine still slow it through the
    // caches they share, but their turns on the core do not count.
    auto cpuNow = [] {
        timespec at{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        return static_cast<double>(at.tv_sec) * 1e6 + static_cast<double>(at.tv_nsec) / 1e3;
    };
    std::vector<std::vector<double>> times(queries.size());
    std::vector<std::size_t> order(queries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 random(20261218);
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t i : order) {
            const double start = cpuNow();
            rankOnce(queries[i]);
            times[i].push_back(cpuNow() - start);
        }
    }
    std::vector<double> medians;
    medians.reserve(queries.size());
    for (auto& of : times) {
        std::nth_element(of.begin(), of.begin() + static_cast<std::ptrdiff_t>(of.size() / 2), of.end());
        medians.push_back(of[of.size() / 2]);
    }
    return medians;
}

SweepFigures figuresOf(const std::vector<std::string>& queries, const std::vector<double>& times, double budget) {
    SweepFigures out;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    out.p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    out.median = sorted[sorted.size() / 2];
    for (std::size_t i = 0; i < times.size(); ++i) {
        out.worst.emplace_back(times[i], queries[i]);
        out.over += times[i] > budget ? 1 : 0;
    }
    const std::size_t shownWorst = std::min<std::size_t>(5, out.worst.size());
    std::partial_sort(out.worst.begin(), out.worst.begin() + static_cast<std::ptrdiff_t>(shownWorst), out.worst.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    out.worst.resize(shownWorst);
    return out;
}

// Every one-, two- and three-letter query over one corpus (0: the vocabulary's titles, 1: the
// real-looking ones) at the command bar's limit of 20, each the median of three cold rankings:
// the slowest few by name, the 99th percentile, the median, and how many are over the budget of
// 0.5 ms and over 70 % of it. One sweep per iteration.
void BM_SweepAllShortQueries(benchmark::State& state) {
    constexpr double budget = 500;  // microseconds
    constexpr int commandBarLimit = 20;
    SearchCorpus& all = state.range(0) == 0 ? corpus() : titledCorpus();
    const auto& picks = history();
    const std::vector<std::string> queries = shortQueriesOfLetters();
    std::vector<double> medians;
    for (auto _ : state) {
        medians = coldMedians(
            queries,
            [&](const std::string& query) {
                auto ranked = SearchRanker::rank(query, all, picks, now, commandBarLimit);
                benchmark::DoNotOptimize(ranked);
            },
            3);
        // Every query's median, for a closer look, where the environment names a file.
        if (const char* path = std::getenv("AMBREL_SWEEP_TIMES")) {
            if (std::FILE* file = std::fopen(path, "a")) {
                for (std::size_t i = 0; i < queries.size(); ++i)
                    std::fprintf(file, "%lld %s %.1f\n", static_cast<long long>(state.range(0)), queries[i].c_str(), medians[i]);
                std::fclose(file);
            }
        }
    }
    const SweepFigures figures = figuresOf(queries, medians, budget);
    std::string label = state.range(0) == 0 ? "vocabulary, slowest" : "titles, slowest";
    for (const auto& [time, query] : figures.worst) label += " \"" + query + "\" " + std::to_string(std::lround(time)) + " us";
    state.SetLabel(label);
    state.counters["queries"] = static_cast<double>(queries.size());
    state.counters["worst us"] = figures.worst.front().first;
    state.counters["p99 us"] = figures.p99;
    state.counters["median us"] = figures.median;
    state.counters["over budget"] = static_cast<double>(figures.over);
    state.counters["over 70%"] = static_cast<double>(
        std::count_if(medians.begin(), medians.end(), [&](double time) { return time > 0.7 * budget; }));
}
BENCHMARK(BM_SweepAllShortQueries)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Folding the corpus once and laying out its tables, as building the candidate list does.
void BM_FoldCorpus(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(SearchCorpus(makeCorpus(10'000)));
    }
}
BENCHMARK(BM_FoldCorpus)->Unit(benchmark::kMillisecond);

// Of that, the one-letter lists: each letter's candidates with their best field score, best first;
// with what they hold.
void BM_LayOutLetters(benchmark::State& state) {
    const std::vector<SearchCandidate> list = makeCorpus(10'000);
    SearchBounds bounds = SearchBounds::of(list);
    for (auto _ : state) {
        bounds.layOutLetters(list);
        benchmark::DoNotOptimize(bounds.byLetter);
    }
    std::size_t entries = 0;
    for (const auto& letter : bounds.byLetter) entries += letter.size();
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["MB"] = static_cast<double>(entries * sizeof(SearchBounds::LetterBest)) / 1e6;
}
BENCHMARK(BM_LayOutLetters)->Unit(benchmark::kMillisecond);

// And the pairs: each pair of letters' byte per candidate, with the bits of how a third may follow,
// and each pair's candidates by bound and those whose texts it begins.
void BM_LayOutPairs(benchmark::State& state) {
    const std::vector<SearchCandidate> list = makeCorpus(10'000);
    SearchBounds bounds = SearchBounds::of(list);
    for (auto _ : state) {
        bounds.layOutPairs();
        benchmark::DoNotOptimize(bounds.pairCeilings);
    }
    const std::size_t bytes = bounds.pairCeilings.size() + 8 * (bounds.pairAdjacent.size() + bounds.pairStartsLater.size()) +
                              bounds.pairScales.size() * sizeof(SearchBounds::PairScale) +
                              4 * bounds.pairOrder.size() + bounds.begun.size() * sizeof(SearchBounds::Begun);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_LayOutPairs)->Unit(benchmark::kMillisecond);

} // namespace
