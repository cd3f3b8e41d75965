#pragma once

// What the layout editor is dragging, which strip and place the pointer is over, and when the drag
// is over, also when the button comes up outside every strip (the platform tells no drop target of
// that): a watcher polls the pressed buttons and ends the drag a moment after they are all up.
// The Menu Bar pane owns one session; its strips, tiles and the New items marker share it.

#include "core/model/ItemID.h"
#include "core/model/Section.h"
#include "platform/Task.h"
#include "platform/view/View.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trelis {

class PointerState;

class EditorDragSession : public std::enable_shared_from_this<EditorDragSession> {
public:
    struct ItemPayload {
        ItemID item;
        Section home = Section::visible;
        int homeIndex = 0;
        bool operator==(const ItemPayload&) const = default;
    };
    struct NewItemsChip {
        bool operator==(const NewItemsChip&) const = default;
    };
    using Payload = std::variant<ItemPayload, NewItemsChip>;

    struct Target {
        Section section = Section::visible;
        int index = 0;
        bool operator==(const Target&) const = default;
    };

    // `pointer` reads the pressed buttons (none: no button counts as pressed); `log` writes a line;
    // `changed` hears every stored change of payload or target.
    EditorDragSession(PointerState* pointer, std::function<void(const std::string&)> log,
                      std::function<void()> changed = {});
    ~EditorDragSession();
    EditorDragSession(const EditorDragSession&) = delete;
    EditorDragSession& operator=(const EditorDragSession&) = delete;

    const std::optional<Payload>& payload() const { return currentPayload; }
    const std::optional<Target>& target() const { return currentTarget; }
    bool watching() const { return endWatcher.has_value(); }

    void begin(Payload payload);
    void end(const std::string& reason);
    void setTarget(std::optional<Target> target);

    // The session that began the latest drag, while it lasts.
    static std::shared_ptr<EditorDragSession> current();
    // The latest drag is under way: it has a payload and a mouse button is down.
    static bool dragInFlight();

private:
    Task<void> watchForEnd(std::weak_ptr<EditorDragSession> session);
    std::uint32_t pressedButtons() const;
    void notify();

    PointerState* pointer;
    std::function<void(const std::string&)> log;
    std::function<void()> changed;
    std::optional<Payload> currentPayload;
    std::optional<Target> currentTarget;
    std::optional<TaskHandle<void>> endWatcher;
};

// A section strip's side of the platform's drag and drop: it keeps the session's target in step
// with the pointer and, on a drop, hands the strip's handler the payload and an insertion index.
class StripDropDelegate final : public DropDelegate {
public:
    using Frames = std::map<ItemID, Rect>;

    StripDropDelegate(Section section, std::shared_ptr<EditorDragSession> session,
                      std::function<std::vector<ItemID>()> order, std::function<Frames()> frames,
                      std::function<void(const EditorDragSession::Payload&, int)> onDrop,
                      std::function<void(const std::string&)> log);

    // The place in `order` a drop at `at` goes to: rows are told apart by their tiles' top edges,
    // the row nearest the point is chosen and the point's place in it counted after every tile of
    // the rows below (the strips' trailing flow starts the order in the bottom row). Each tile
    // without a frame keeps its own place in the order, so an unmeasured tile never shifts the drop
    // onto the wrong neighbour.
    static int insertionIndex(const std::vector<ItemID>& order, const Frames& frames, Point at);

    bool validateDrop(const DropInfo& info) override;
    void dropEntered(const DropInfo& info) override;
    std::optional<DropOperation> dropUpdated(const DropInfo& info) override;
    void dropExited(const DropInfo& info) override;
    bool performDrop(const DropInfo& info) override;

private:
    void retarget(const DropInfo& info);
    int indexAt(Point at) const;

    Section section;
    std::shared_ptr<EditorDragSession> session;
    std::function<std::vector<ItemID>()> order;
    std::function<Frames()> frames;
    std::function<void(const EditorDragSession::Payload&, int)> onDrop;
    std::function<void(const std::string&)> log;
};

} // namespace trelis
