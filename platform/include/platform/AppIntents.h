#pragma once

// The system's Shortcuts actions runtime as the application sees it: the application registers its
// actions (title, typed parameters with defaults, a parameter summary, a perform step), its
// entities with their queries, its enumerations and its app shortcuts; the system (here: a test or
// the demo) lists them, asks the entity queries, and performs an action with parameter values.
// Defaults fill unset parameters, a required parameter left unset is refused before the action
// runs, and a failure comes back as the localized message the action gave. Main thread only.

#include "platform/Task.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trelis {

namespace AppIntents {

// A file handed to an action, with the content type the system gave it ("public.json",
// "public.plain-text").
struct File {
    std::string data;
    std::string contentType;
    bool operator==(const File&) const = default;
};

// An entity or an enumeration value is passed by its identifier or raw value.
using Value = std::variant<std::monostate, bool, std::string, File>;
using Values = std::map<std::string, Value>;

enum class ParameterType { text, boolean, file, entity, enumeration };

struct Parameter {
    std::string property;
    ParameterType type = ParameterType::text;
    std::string title;
    bool required = false;
    Value defaultValue;
    std::string valueType;                  // the entity's or enumeration's type name
    std::vector<std::string> contentTypes;  // files: the accepted content types
    bool operator==(const Parameter&) const = default;
};

// Nothing, a text, a list of texts, or yes / no.
using Result = std::variant<std::monostate, std::string, std::vector<std::string>, bool>;

struct Failure {
    std::string message;
    bool operator==(const Failure&) const = default;
};

using Outcome = std::expected<Result, Failure>;

struct Action {
    std::string identifier;  // the action type's name
    std::string title;
    std::vector<Parameter> parameters;
    std::string summary;                     // with "${property}" where a parameter stands
    std::vector<std::string> furtherParameters;  // listed under the summary sentence
    std::function<Task<Outcome>(Values)> perform;
};

struct EntityRepresentation {
    std::string title;
    std::optional<std::string> subtitle;
    bool operator==(const EntityRepresentation&) const = default;
};

struct Entity {
    std::string id;
    EntityRepresentation representation;
    bool operator==(const Entity&) const = default;
};

using EntitiesOutcome = std::expected<std::vector<Entity>, Failure>;

struct EntityType {
    std::string identifier;
    std::string displayName;
    std::function<Task<EntitiesOutcome>(std::vector<std::string>)> forIdentifiers;
    std::function<Task<EntitiesOutcome>(std::string)> matching;
    std::function<Task<EntitiesOutcome>()> suggested;
};

struct EnumerationType {
    std::string identifier;
    std::string displayName;
    std::vector<std::pair<std::string, std::string>> cases;  // raw value, display text
    bool operator==(const EnumerationType&) const = default;
};

struct AppShortcut {
    std::string action;  // an action's identifier; it runs with its parameters at their defaults
    std::vector<std::string> phrases;
    std::string shortTitle;
    std::string systemImage;
    bool operator==(const AppShortcut&) const = default;
};

class Runtime {
public:
    static Runtime& shared();

    // A registration replaces an earlier one of the same identifier.
    void registerAction(Action action);
    void registerEntity(EntityType type);
    void registerEnumeration(EnumerationType type);
    void setShortcuts(std::vector<AppShortcut> shortcuts);

    std::vector<std::string> actionIdentifiers() const;
    const Action* action(const std::string& identifier) const;
    const EntityType* entity(const std::string& identifier) const;
    const EnumerationType* enumeration(const std::string& identifier) const;
    const std::vector<AppShortcut>& shortcuts() const { return appShortcuts; }

    // Performs an action as the system would: defaults fill the unset parameters; an unknown
    // action, an unset required parameter, a value of the wrong kind or an enumeration value
    // that is no case is refused without running it.
    Task<Outcome> perform(const std::string& identifier, Values values) const;
    // Runs an app shortcut's action with its parameters at their defaults.
    Task<Outcome> runShortcut(const std::string& phrase) const;

    // The summary with each "${property}" replaced by the value given (else the parameter's title).
    std::string summary(const std::string& identifier, const Values& values) const;

private:
    std::vector<Action> actions;
    std::vector<EntityType> entities;
    std::vector<EnumerationType> enumerations;
    std::vector<AppShortcut> appShortcuts;
};

} // namespace AppIntents
} // namespace trelis
