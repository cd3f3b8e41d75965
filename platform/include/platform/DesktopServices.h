#pragma once

// The desktop facilities the engine and the application reach, gathered so one object (the
// simulated desktop, or a port to a real system) can hand them over together. The owner of the
// facilities outlives everyone holding this record.

namespace trelis {

// Holders reach the facilities through pointers; a source includes the header of each facility it
// calls.
class Accessibility;
class AccessibilityServer;
class Backdrop;
class Captures;
class Displays;
class DynamicRuntime;
class EventMonitors;
class EventSystem;
class InputMethod;
class MediaDevices;
class UserDirectory;
class GlobalHotKeys;
class ImageServices;
class InputSources;
class NamedNotifications;
class NetworkConfiguration;
class NotificationCenter;
class PointerState;
class PowerSources;
class PreferenceDomains;
class SessionState;
class ViewGraphics;
class WindowList;
class WindowServer;
class Workspace;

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
    NotificationCenter* darwinCenter = nullptr;          // the system's named notifications
    PowerSources* powerSources = nullptr;
    NamedNotifications* namedNotifications = nullptr;
    NetworkConfiguration* network = nullptr;
    MediaDevices* mediaDevices = nullptr;  // audio and camera devices
    UserDirectory* userDirectory = nullptr;  // local accounts
};

} // namespace trelis
