#include "support/DrawingCheck.h"

#include "platform/view/ViewLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

namespace trelis::test {

namespace {

// Ink may stand this far off a text's frame (glyphs overhang their advances a little).
constexpr double slack = 1;

Rect meet(Rect a, Rect b) {
    const double left = std::max(a.minX(), b.minX()), top = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    if (right <= left || bottom <= top) return {};
    return Rect::make(left, top, right - left, bottom - top);
}

bool inside(Rect inner, Rect outer) {
    return inner.minX() >= outer.minX() - slack && inner.maxX() <= outer.maxX() + slack && inner.minY() >= outer.minY() - slack &&
           inner.maxY() <= outer.maxY() + slack;
}

std::string describe(Rect rect) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f × %.1f)", rect.minX(), rect.minY(), rect.width(), rect.height());
    return text;
}

// What is left of `ink` once `over` is taken out of it: up to four bands, above, below, left and
// right of it.
std::vector<Rect> without(Rect ink, Rect over) {
    const Rect both = meet(ink, over);
    if (both.isEmpty()) return {ink};
    std::vector<Rect> left;
    const auto keep = [&](double x0, double y0, double x1, double y1) {
        if (x1 > x0 && y1 > y0) left.push_back(Rect::make(x0, y0, x1 - x0, y1 - y0));
    };
    keep(ink.minX(), ink.minY(), ink.maxX(), both.minY());
    keep(ink.minX(), both.maxY(), ink.maxX(), ink.maxY());
    keep(ink.minX(), both.minY(), both.minX(), both.maxY());
    keep(both.maxX(), both.minY(), ink.maxX(), both.maxY());
    return left;
}

struct Shown {
    std::string text;
    std::string identity;
    std::vector<Rect> ink;  // the parts neither clipped away nor covered
};

class Checker {
public:
    Checker(const PlacedView& root, const ViewHost* host, ViewGraphics& graphics, const InkOf& ink)
        : root(root), host(host), graphics(graphics), texts(graphics), inkOf(ink) {}

    std::vector<std::string> run() {
        walk(root, root.frame, 1, false);
        overlaps();
        return std::move(faults);
    }

private:
    void fault(std::string sentence) {
        if (std::find(faults.begin(), faults.end(), sentence) == faults.end()) faults.push_back(std::move(sentence));
    }

    // Whether the text was broken into more lines or cut shorter than it is whole.
    bool squeezed(const PlacedView& view, const ViewNode::Text& text) {
        if (view.text.truncated) return true;
        const auto whole = text.runs.empty() ? graphics.measure(text.text, view.environment.font, std::nullopt)
                                             : graphics.measure(text.text, text.runs, view.environment.font, std::nullopt);
        return view.text.lines > whole.lines;
    }

    void checkText(const PlacedView& view, const ViewNode::Text& text, Rect clip, double opacity) {
        const FittedText& fitted = view.text;
        if (fitted.shown.empty() || view.frame.isEmpty() || opacity < 0.05) return;
        // A text is fitted to the width it is placed at: one whose frame is another stands where an
        // animation has it for now, and draws as it will stand when the animation ends.
        const double width = view.frame.width() / (view.scale.x > 0 ? view.scale.x : 1);
        const bool moving = fitted.width ? std::abs(*fitted.width - width) > 1e-3 : fitted.size.width > width + 1e-3;
        if (moving) return;
        std::vector<TextRun> runs = fitted.runs;
        for (TextRun& run : runs)
            if (run.colour) run.colour = ViewColour::fixed(0xFF000000);
        // As painting draws it: wrapped where it was measured when it took more than one line.
        const std::optional<double> wrap = fitted.lines > 1 ? fitted.width : std::nullopt;
        const DrawCommand::Text drawn{view.frame, fitted.shown, view.environment.font, wrap, 0xFF000000, runs,
                                      {view.scale.x, view.scale.y}};
        const Rect ink = inkOf(drawn);
        const std::string name = "\"" + fitted.shown + "\" (" + view.identity + ")";
        if (!ink.isEmpty() && !inside(ink, view.frame))
            fault("text " + name + " draws ink outside its frame: ink " + describe(ink) + ", frame " + describe(view.frame) + ", " +
                  std::to_string(fitted.lines) + " line(s) " + describe(Rect{{}, fitted.size}) + " in " +
                  std::to_string(view.environment.font.size) + " pt" + (view.environment.font.bold ? " bold" : "") + ", scale " +
                  std::to_string(view.scale.x));
        if (squeezed(view, text)) {
            const auto whole = text.runs.empty() ? graphics.measure(text.text, view.environment.font, std::nullopt)
                                                 : graphics.measure(text.text, text.runs, view.environment.font, std::nullopt);
            const char* how = fitted.truncated ? "cut short" : "broken into lines";
            if (view.frame.width() + 1e-6 >= whole.size.width * view.scale.x)
                fault("text " + name + " is " + how + " though its frame holds it whole: frame " + describe(view.frame));
            // Offered its ideal width (or asked for its ideal size), it chose to stand whole: a
            // text drawn shorter was squeezed after it chose, by a parent placing it narrower.
            else if (view.offered && (!view.offered->width || *view.offered->width + 1e-6 >= whole.size.width))
                fault("text " + name + " is " + how + " though it was offered its ideal width: offered " +
                      (view.offered->width ? std::to_string(*view.offered->width) : std::string("its ideal")) + " pt, ideal " +
                      std::to_string(whole.size.width) + " pt, frame " + describe(view.frame));
        }
        const Rect seen = meet(ink, clip);
        if (!seen.isEmpty()) shown.push_back({fitted.shown, view.identity, {seen}});
    }

    void checkField(const PlacedView& view, const ViewNode::TextField& field, Rect clip, double opacity) {
        const ControlState state = host ? host->stateOf(view.identity) : ControlState{};
        const std::string& text = state.field ? state.field->text : field.spec.text;
        if (text.empty() || opacity < 0.05) return;
        // Where the field draws its text: inside the bezel's inset, or at its frame when plain.
        const bool plain = field.spec.style == FieldStyle::plain;
        const Rect frame = Rect::make(view.frame.minX() + (plain ? 0 : 5), view.frame.minY() + (plain ? 0 : 3),
                                      std::max(0.0, view.frame.width() - (plain ? 0 : 10)),
                                      std::max(0.0, view.frame.height() - (plain ? 0 : 6)));
        const Rect ink = inkOf(DrawCommand::Text{frame, text, view.environment.font, std::nullopt, 0xFF000000, {}});
        // The field clips its text to itself.
        const Rect seen = meet(meet(ink, clip), view.frame);
        if (!seen.isEmpty()) shown.push_back({text, view.identity, {seen}});
    }

    // A text of a horizontal stack cut short or broken into lines while a spacer of the stack
    // took more than its least length: the room was there.
    void checkStack(const PlacedView& view, const ViewNode::Stack& stack) {
        if (stack.kind != ViewNode::Stack::Kind::horizontal) return;
        double spare = 0;
        for (const PlacedView& child : view.children)
            if (const auto least = ViewLayout::spacerLength(child.source.content()))
                spare += std::max(0.0, child.frame.width() - *least);
        if (spare <= slack) return;
        for (const PlacedView& child : view.children)
            if (!ViewLayout::spacerLength(child.source.content())) squeezedTexts(child, spare);
    }

    void squeezedTexts(const PlacedView& view, double spare) {
        if (const auto* text = std::get_if<ViewNode::Text>(&view.source.content().node)) {
            // Only where the spare room would show more of it: a text cut short or wrapped
            // comes out a little narrower than its share, and that little goes to the spacer.
            const auto& env = view.environment;
            const auto roomier = [&] {
                const FittedText wider = texts.fit(text->text, env.font, view.frame.width() + spare, env.lineLimit, env.truncation, text->runs);
                return wider.shown.size() > view.text.shown.size() || wider.lines < view.text.lines;
            };
            if (squeezed(view, *text) && roomier())
                fault("text \"" + view.text.shown + "\" (" + view.identity + ") is " +
                      (view.text.truncated ? "cut short" : "broken into lines") + " while a spacer beside it takes " +
                      std::to_string(static_cast<int>(spare)) + " pt");
            return;
        }
        if (view.scroll) return;  // a scroll view's content has room of its own
        for (const PlacedView& child : view.children) squeezedTexts(child, spare);
    }

    void check(const PlacedView& view, Rect clip, double opacity) {
        const auto& node = view.source.content().node;
        if (const auto* text = std::get_if<ViewNode::Text>(&node)) checkText(view, *text, clip, opacity);
        else if (const auto* field = std::get_if<ViewNode::TextField>(&node)) checkField(view, *field, clip, opacity);
        else if (const auto* stack = std::get_if<ViewNode::Stack>(&node)) checkStack(view, *stack);
    }

    // `passing`: inside a view that comes or goes with a transition.
    void walk(const PlacedView& view, Rect clip, double opacity, bool passing) {
        opacity *= view.opacity;
        const auto& node = view.source.content().node;
        passing = passing || view.leaving || std::holds_alternative<ViewNode::Transitioned>(node);
        // A material on its way in or out covers what it will cover, or did, however faint it is
        // for the moment: a header's material fading in as the pane scrolls under it hides the
        // pane's texts from the header's title, not the other way round. Anything else this faint
        // shows nothing.
        const bool faint = opacity < 0.05;
        if (faint && !passing) return;
        if (std::holds_alternative<ViewNode::MaterialFill>(node)) cover(meet(view.frame, clip));
        else if (!faint) check(view, clip, opacity);
        const Rect inner = view.clip ? meet(clip, view.frame) : clip;
        if (inner.isEmpty()) return;
        for (const PlacedView& child : view.children) walk(child, inner, opacity, passing);
    }

    // A material drawn over texts (a header pinned over a pane that scrolls under it) blurs them
    // away: what it covers of them is not shown, wherever it falls on them. Texts drawn after it
    // stand on it.
    void cover(Rect area) {
        if (area.isEmpty()) return;
        for (Shown& text : shown) {
            std::vector<Rect> left;
            for (const Rect& part : text.ink)
                for (const Rect& rest : without(part, area)) left.push_back(rest);
            text.ink = std::move(left);
        }
        std::erase_if(shown, [](const Shown& text) { return text.ink.empty(); });
    }

    void overlaps() {
        for (std::size_t a = 0; a < shown.size(); ++a)
            for (std::size_t b = a + 1; b < shown.size(); ++b) {
                // One view drawn twice is the copy that leaves with a transition beside the one
                // that comes: a crossfade of one text, not two texts over each other.
                if (shown[a].text == shown[b].text && shown[a].identity == shown[b].identity) continue;
                for (const Rect& one : shown[a].ink)
                    for (const Rect& other : shown[b].ink) {
                        const Rect both = meet(one, other);
                        if (both.width() > slack && both.height() > slack)
                            fault("texts \"" + shown[a].text + "\" (" + shown[a].identity + ") and \"" + shown[b].text + "\" (" +
                                  shown[b].identity + ") are drawn over each other at " + describe(both));
                    }
            }
    }

    const PlacedView& root;
    const ViewHost* host;
    ViewGraphics& graphics;
    TextMeasurer texts;
    const InkOf& inkOf;
    std::vector<Shown> shown;
    std::vector<std::string> faults;
};

} // namespace

std::vector<std::string> drawingFaults(const ViewHost& host, ViewGraphics& graphics, const InkOf& ink) {
    return Checker(host.laidOut(), &host, graphics, ink).run();
}

std::vector<std::string> drawingFaults(const PlacedView& laidOut, ViewGraphics& graphics, const InkOf& ink) {
    return Checker(laidOut, nullptr, graphics, ink).run();
}

} // namespace trelis::test
