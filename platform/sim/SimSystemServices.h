#pragma once

// The simulated desktop's system services that are not the desktop itself, together: what the
// program's entry and the application tests install for as long as this lives.

#include "sim/SimAnnouncements.h"
#include "sim/SimFileViewer.h"
#include "sim/SimHTMLView.h"
#include "sim/SimKeyboardLayout.h"
#include "sim/SimLoginItems.h"
#include "sim/SimModalAlerts.h"
#include "sim/SimOpenPanels.h"
#include "sim/SimPasteboard.h"
#include "sim/SimSharingServicePicker.h"
#include "sim/SimSoftwareUpdates.h"
#include "sim/SimSystemSounds.h"
#include "sim/SimURLOpener.h"
#include "sim/SimUserNotificationCenter.h"

namespace trelis {

struct SimSystemServices {
    SimURLOpener urlOpener;
    SimLoginItems loginItems;
    SimModalAlerts alerts;
    SimUserNotificationCenter notifications;
    SimSoftwareUpdates updates;
    SimHTMLViews webViews;
    SimSystemSounds sounds;
    SimAnnouncements announcements;
    SimKeyboardLayout keyboardLayout;
    SimOpenPanels openPanels;
    SimPasteboard pasteboard;
    SimSharingServicePicker sharing;
    SimFileViewer files;
};

} // namespace trelis
