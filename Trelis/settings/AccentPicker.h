#pragma once

// The accent colour picker of the General pane: a row of swatches, one per preset and one for a
// colour of the person's own, whose popover edits that colour with a wheel, a brightness bar, a hex
// field and the screen's colour sampler. Every step writes the accent store at once. Main thread
// only; the window that shows the row keeps it and draws it again when `redraw` asks.

#include "Trelis/settings/AccentStore.h"
#include "core/model/AccentColor.h"
#include "platform/ColorSampler.h"
#include "platform/DesktopServices.h"
#include "platform/view/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

class ViewHost;
class ViewPopover;

class AccentPopover {
public:
    static constexpr double wheelSize = 176;
    static constexpr double barHeight = 14;

    AccentPopover(AccentStore& store, ColourScheme scheme, std::function<void()> redraw);

    View body();

    void commit(const AccentHSB& colour);
    void apply(const AccentHSB& colour);
    // A point of the wheel (its own space) and of the brightness bar of width `width`.
    void wheelChanged(Point location);
    void brightnessChanged(double x, double width);
    void textChanged(const std::string& typed);
    void submit();
    void focusChanged(bool focused);
    void startSampling();
    // The sampler's answer: converted at once, taken on the main thread.
    void sampled(std::optional<ColorSampler::SampledColor> colour, std::weak_ptr<bool> weak);

    AccentHSB color;
    std::string text;
    bool opening = true;
    bool sampling = false;
    bool typing = false;

    // Whether the popover may close on a click outside it.
    std::function<void(bool)> onSamplingChange;
    // The pointer's buttons and the key window, which a click into the hex field reads to select
    // the whole value once the button is up.
    DesktopServices services;

private:
    View wheel();
    View brightnessBar();
    View hexField();
    View eyedropper();
    View knob() const;
    void selectAllAfterClick();

    AccentStore& store;
    std::function<void()> redraw;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

class AccentSwatches {
public:
    AccentSwatches(DesktopServices services, AccentStore& store, std::function<void()> redraw);
    ~AccentSwatches();

    // The row, for the window `host` that shows it in `scheme`.
    View body(ColourScheme scheme);
    void attach(const ViewHost* host) { this->host = host; }
    void choose(AccentChoice preset);
    void openCustom(ColourScheme scheme);

    bool picking = false;
    AccentPopover* popoverModel() { return model.get(); }

private:
    View swatch(AccentChoice choice, ColourScheme scheme);

    DesktopServices services;
    AccentStore& store;
    std::function<void()> redraw;
    const ViewHost* host = nullptr;
    std::unique_ptr<AccentPopover> model;
    std::unique_ptr<ViewPopover> popover;
};

} // namespace trelis
