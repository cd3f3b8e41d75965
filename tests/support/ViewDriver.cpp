#include "support/ViewDriver.h"

#include "platform/Accessibility.h"
#include "platform/EventSystem.h"
#include "platform/PNG.h"

namespace trelis::test {

namespace {

std::optional<std::string> textOf(Accessibility& accessibility, AXElement element, std::string_view attribute) {
    auto value = accessibility.copyAttribute(element, attribute);
    if (!value) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return std::nullopt;
}

std::vector<AXElement> childrenOf(Accessibility& accessibility, AXElement element) {
    auto value = accessibility.copyAttribute(element, "AXChildren");
    if (!value) return {};
    if (const auto* children = std::get_if<std::vector<AXElement>>(&*value)) return *children;
    return {};
}

} // namespace

std::optional<std::string> FoundView::text() const {
    if (!value) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return std::nullopt;
}

std::optional<double> FoundView::number() const {
    if (!value) return std::nullopt;
    if (const auto* number = std::get_if<double>(&*value)) return *number;
    return std::nullopt;
}

ViewDriver::ViewDriver(Accessibility& accessibility, EventSystem& events, VirtualTime& time, std::int32_t pid,
                       PictureOf picture)
    : accessibility(accessibility), events(events), time(time), pid(pid), pictureOf(std::move(picture)) {}

std::optional<FoundView> ViewDriver::read(AXElement element) {
    auto role = textOf(accessibility, element, "AXRole");
    if (!role) return std::nullopt;
    FoundView found;
    found.element = element;
    found.role = *role;
    found.label = textOf(accessibility, element, "AXTitle").value_or("");
    found.identifier = textOf(accessibility, element, "AXIdentifier");
    if (auto value = accessibility.copyAttribute(element, "AXValue")) found.value = *value;
    if (auto enabled = accessibility.copyAttribute(element, "AXEnabled"))
        if (const auto* flag = std::get_if<bool>(&*enabled)) found.enabled = *flag;
    if (auto frame = accessibility.copyAttribute(element, "AXFrame"))
        if (const auto* rect = std::get_if<Rect>(&*frame)) found.frame = *rect;
    return found;
}

std::vector<FoundView> ViewDriver::all() {
    std::vector<FoundView> views;
    for (AXElement child : childrenOf(accessibility, accessibility.applicationElement(pid))) {
        if (textOf(accessibility, child, "AXRole") != "AXWindow") continue;
        for (AXElement element : childrenOf(accessibility, child))
            if (auto view = read(element)) views.push_back(std::move(*view));
    }
    return views;
}

std::optional<FoundView> ViewDriver::find(std::string_view role, std::string_view label) {
    for (auto& view : all())
        if (view.role == role && view.label == label) return view;
    return std::nullopt;
}

std::optional<FoundView> ViewDriver::findIdentifier(std::string_view identifier) {
    for (auto& view : all())
        if (view.identifier == identifier) return view;
    return std::nullopt;
}

std::optional<FoundView> ViewDriver::reread(const FoundView& view) { return read(view.element); }

void ViewDriver::post(EventType type, Point at) {
    InputEvent event;
    event.type = type;
    event.location = at;
    if (type == EventType::leftMouseDown || type == EventType::leftMouseUp) event.clickCount = 1;
    events.post(TapLocation::hid, EventSource{}, event);
}

void ViewDriver::moveTo(Point point) {
    post(EventType::mouseMoved, point);
    waitForIdle();
}

void ViewDriver::hover(const FoundView& view) { moveTo({view.frame.midX(), view.frame.midY()}); }

void ViewDriver::press(const FoundView& view) {
    const Point middle{view.frame.midX(), view.frame.midY()};
    moveTo(middle);
    post(EventType::leftMouseDown, middle);
    waitForIdle();
    post(EventType::leftMouseUp, middle);
    waitForIdle();
}

void ViewDriver::waitForIdle() { time.runUntilIdle(); }

std::optional<Bitmap> ViewDriver::picture(WindowNumber window) const {
    if (!pictureOf) return std::nullopt;
    return pictureOf(window);
}

std::expected<void, std::string> ViewDriver::writePicture(WindowNumber window, const std::filesystem::path& file) const {
    auto shot = picture(window);
    if (!shot) return std::unexpected(std::string("no picture of window ") + std::to_string(window));
    return PNG::write(*shot, file);
}

} // namespace trelis::test
