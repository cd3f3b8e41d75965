/*
 * Keeps one shared registry of actions, entities, enumerations and shortcuts, and runs an action
 * by identifier once its values pass the checks. A shortcut phrase leads to an action identifier
 * and then takes the same path as a direct call. An enumeration must be registered before an
 * action is performed with a value of it. Refusals come back as a task holding a failure.
 */
#include "platform/AppIntents.h"

#include "platform/RunLoop.h"

#include <algorithm>

namespace trelis::AppIntents {

namespace {

// Identifiers stay unique: registering one again overwrites the old entry in place, so the order
// of the list does not change.
template <typename T> void replaceOrAdd(std::vector<T>& list, T entry) {
    auto found = std::ranges::find_if(list, [&](const T& old) { return old.identifier == entry.identifier; });
    if (found != list.end()) *found = std::move(entry);
    else list.push_back(std::move(entry));
}

// The pointer refers into the vector, so a later registration can overwrite its entry or, when the
// list grows, leave it dangling.
template <typename T> const T* named(const std::vector<T>& list, const std::string& identifier) {
    auto found = std::ranges::find_if(list, [&](const T& entry) { return entry.identifier == identifier; });
    return found == list.end() ? nullptr : &*found;
}

bool fits(const Parameter& parameter, const Value& value) {
    switch (parameter.type) {
    case ParameterType::boolean: return std::holds_alternative<bool>(value);
    case ParameterType::file: return std::holds_alternative<File>(value);
    case ParameterType::text:
    case ParameterType::entity:
    case ParameterType::enumeration: return std::holds_alternative<std::string>(value);
    }
    return false;
}

// Takes the message by value because a coroutine keeps its own copy of such a parameter; a
// reference would dangle once the caller's temporary string is gone.
Task<Outcome> refused(std::string message) { co_return std::unexpected(Failure{std::move(message)}); }

} // namespace

Runtime& Runtime::shared() {
    static Runtime runtime;
    return runtime;
}

void Runtime::registerAction(Action action) { replaceOrAdd(actions, std::move(action)); }
void Runtime::registerEntity(EntityType type) { replaceOrAdd(entities, std::move(type)); }
void Runtime::registerEnumeration(EnumerationType type) { replaceOrAdd(enumerations, std::move(type)); }
void Runtime::setShortcuts(std::vector<AppShortcut> shortcuts) { appShortcuts = std::move(shortcuts); }

std::vector<std::string> Runtime::actionIdentifiers() const {
    std::vector<std::string> names;
    for (const auto& entry : actions) names.push_back(entry.identifier);
    return names;
}

const Action* Runtime::action(const std::string& identifier) const { return named(actions, identifier); }
const EntityType* Runtime::entity(const std::string& identifier) const { return named(entities, identifier); }
const EnumerationType* Runtime::enumeration(const std::string& identifier) const {
    return named(enumerations, identifier);
}

// Not a coroutine itself, so the checks run during the call, on the main thread, before any task
// is returned.
Task<Outcome> Runtime::perform(const std::string& identifier, Values values) const {
    RunLoop::assertMainThread();
    const Action* found = action(identifier);
    if (!found || !found->perform) return refused("There is no action called " + identifier + ".");
    for (const auto& parameter : found->parameters) {
        auto given = values.find(parameter.property);
        // A missing key and an empty value count the same. The default is stored as it is, without
        // the checks below.
        if (given == values.end() || std::holds_alternative<std::monostate>(given->second)) {
            if (parameter.required) return refused("Provide a value for " + parameter.title + ".");
            values[parameter.property] = parameter.defaultValue;
            continue;
        }
        if (!fits(parameter, given->second)) return refused("The value for " + parameter.title + " is of the wrong kind.");
        if (parameter.type == ParameterType::enumeration) {
            const auto* type = enumeration(parameter.valueType);
            const auto& raw = std::get<std::string>(given->second);
            if (!type || std::ranges::none_of(type->cases, [&](const auto& entry) { return entry.first == raw; }))
                return refused("The value for " + parameter.title + " is not one of its choices.");
        }
        // An empty list of content types accepts every file; otherwise the type must equal one of
        // the entries.
        if (parameter.type == ParameterType::file && !parameter.contentTypes.empty() &&
            std::ranges::find(parameter.contentTypes, std::get<File>(given->second).contentType) ==
                parameter.contentTypes.end())
            return refused("The file for " + parameter.title + " is of a type the action does not take.");
    }
    // Values for properties the action does not declare are dropped, not refused.
    for (auto it = values.begin(); it != values.end();)
        if (std::ranges::none_of(found->parameters, [&](const Parameter& p) { return p.property == it->first; }))
            it = values.erase(it);
        else ++it;
    return found->perform(std::move(values));
}

Task<Outcome> Runtime::runShortcut(const std::string& phrase) const {
    // The first shortcut with exactly this phrase wins. No values are passed, so an action with a
    // required parameter is refused.
    for (const auto& shortcut : appShortcuts)
        if (std::ranges::find(shortcut.phrases, phrase) != shortcut.phrases.end()) return perform(shortcut.action, {});
    return refused("There is no shortcut called " + phrase + ".");
}

// With the summary "Open ${name}" and a parameter titled Name, the text "Notes" gives "Open
// Notes"; a missing value or a file gives "Open Name".
std::string Runtime::summary(const std::string& identifier, const Values& values) const {
    const Action* found = action(identifier);
    if (!found) return {};
    std::string text = found->summary;
    for (const auto& parameter : found->parameters) {
        const std::string token = "${" + parameter.property + "}";
        std::string shown = parameter.title;
        if (auto given = values.find(parameter.property); given != values.end()) {
            if (const auto* textValue = std::get_if<std::string>(&given->second)) shown = *textValue;
            else if (const auto* flag = std::get_if<bool>(&given->second)) shown = *flag ? "on" : "off";
        }
        // The search resumes after the inserted text; a value containing its own token would
        // otherwise be replaced forever.
        for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + shown.size()))
            text.replace(at, token.size(), shown);
    }
    return text;
}

} // namespace trelis::AppIntents
