#include "platform/view/SymbolReplace.h"

namespace trelis::Views {

namespace {

constexpr double replaceDuration = 0.25;
// The size the symbols shrink to and grow from.
constexpr double replaceScale = 0.5;

} // namespace

View replacingSymbol(const std::string& name, bool reduceMotion) {
    const Transition swap = reduceMotion ? Transition::opacity() : Transition::scale(replaceScale).combined(Transition::opacity());
    // Each name is a view of its own, so a new name comes in as the old one goes out.
    return zStack({symbol(name).id(name).transition(swap)}).animation(Animation::easeInOut(replaceDuration), name);
}

} // namespace trelis::Views
