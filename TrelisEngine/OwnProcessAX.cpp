#include "TrelisEngine/OwnProcessAX.h"

#include "platform/RunLoop.h"

namespace trelis {

std::expected<AXValue, AXError> axCopyAttribute(const DesktopServices& services, AXElement element,
                                                std::string_view attribute) {
    Accessibility& ax = *services.accessibility;
    std::int32_t owner = ax.pid(element).value_or(0);
    if (owner != 0 && owner == services.workspace->currentProcessID() && !RunLoop::isMainThread()) {
        std::string name(attribute);
        return runAndWait(RunLoop::main(), [&ax, element, &name] { return ax.copyAttribute(element, name); });
    }
    return ax.copyAttribute(element, attribute);
}

} // namespace trelis
