#pragma once

// The desktop facilities the engine and the application reach, gathered so one object (the
// simulated desktop, or a port to a real system) can hand them over together. The owner of the
// facilities outlives everyone holding this record.

#include "platform/Accessibility.h"
#include "platform/AccessibilityServer.h"
#include "platform/Backdrop.h"
#include "platform/Captures.h"
#include "platform/Displays.h"
#include "platform/DynamicRuntime.h"
#include "platform/EventMonitors.h"
#include "platform/EventSystem.h"
#include "platform/Images.h"
#include "platform/InputMethod.h"
#include "platform/InputSources.h"
#include "platform/GlobalHotKeys.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceDomains.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "platform/view/ViewGraphics.h"
#include "platform/Workspace.h"

namespace trelis {

struct DesktopServices {
    Workspace* workspace = nullptr;
    Displays* displays = nullptr;
    Accessibility* accessibility = nullptr;
    DynamicRuntime* dynamicRuntime = nullptr;
    EventSystem* events = nullptr;
    EventMonitors* monitors = nullptr;
    PointerState* pointer = nullptr;
    GlobalHotKeys* hotKeys = nullptr;
    WindowList* windows = nullptr;
    WindowServer* windowServer = nullptr;
    Captures* captures = nullptr;
    NotificationCenter* distributedCenter = nullptr;
    NotificationCenter* workspaceCenter = nullptr;
    SessionState* session = nullptr;
    PreferenceDomains* preferences = nullptr;
    NotificationCenter* defaultCenter = nullptr;  // the application's own centre
    ImageServices* images = nullptr;
    InputSources* inputSources = nullptr;
    Backdrop* backdrop = nullptr;
    ViewGraphics* viewGraphics = nullptr;                // text and drawing of the program's views
    AccessibilityServer* accessibilityServer = nullptr;  // the program's own elements
    InputMethod* inputMethod = nullptr;                  // what keys do to text fields
};

} // namespace trelis
