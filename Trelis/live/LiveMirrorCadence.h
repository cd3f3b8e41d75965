#pragma once

// What one display does in one re-measure pass of live mode. The loop runs a pass up to four
// times a second, so the costly work is spread over the pass count t: walks of the bar every 16th
// pass (where strays are patched or a gap is shown) or 40th (a display that shows all its icons),
// pill reads every 8th unless a pill is new or moving, full reads every 40th, filming every 20th.

namespace trelis {

struct LiveMirrorCadence {
    // The display as the pass finds it when its turn begins.
    struct Display {
        bool straysMended = false;  // it has a stray patch or an attached gap
        bool showsAll = false;
        bool realMirror = false;    // a mirror that is not provisional
        bool needsDiscovery = false;
        bool lookingEagerly = false;  // a new activity started less than 3 s ago
        bool busy = false;            // one of its mirrors is unsettled
        bool aloneFresh = false;      // its icons shown on their own are to be drawn anew
        bool gapShown = false;
        bool operator==(const Display&) const = default;
    };

    bool walk = false;
    bool discover = false;
    // Re-measure the pills, when the display has a real mirror once the discovery is done.
    bool remeasure = false;
    bool found = false;  // the re-measure follows a discovery ("found"; else "poll")
    bool full = false;   // a full read of each pill's tree
    bool drawAlone = false;
    bool refilmSlid = false;
    bool operator==(const LiveMirrorCadence&) const = default;

    static LiveMirrorCadence forPass(int t, const Display& display) {
        LiveMirrorCadence steps;
        steps.walk = display.straysMended ? t % 16 == 0 : display.showsAll && t % 40 == 0;
        steps.discover = !display.realMirror || display.needsDiscovery || t % 16 == 0 || display.lookingEagerly;
        steps.remeasure = steps.discover || display.busy || t % 8 == 0;
        steps.found = steps.discover;
        steps.full = t % 40 == 0;
        steps.drawAlone = display.aloneFresh || t % 20 == 0;
        steps.refilmSlid = display.gapShown && t % 20 == 0;
        return steps;
    }
};

} // namespace trelis
