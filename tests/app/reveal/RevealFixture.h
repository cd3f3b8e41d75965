/*
 * Puts the sections in the settings before the program starts, then turns points and key codes
 * into input events. A test calls started() before it sends input; move(), click() and key() post
 * their events and run virtual time on, so the program can react before the test looks. The
 * queries read the desktop as it stands at the call.
 */
#pragma once

// The application on the realistic simulated bar with Meetvia and Crateship filed under Hidden and Tunnelo
// under Always Hidden, and the user's hand: pointer moves, clicks and keys through the desktop's
// event pipeline, on virtual time.

#include "app/support/AppFixture.h"

#include "platform/EventSystem.h"
#include "sim/SimEventSystem.h"
#include "sim/SimGlobalHotKeys.h"
#include "sim/SimNotificationCenter.h"

namespace trelis::test {

class RevealFixture : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        storeAssignments({{"com.example.meetvia", Section::hidden},
                          {"com.example.crateship", Section::hidden},
                          {"com.example.tunnelo", Section::alwaysHidden}});
    }

    std::shared_ptr<AppState> started() {
        auto hub = startHub();
        time.runFor(std::chrono::seconds(2));
        return hub;
    }

    void move(double x, double y) {
        InputEvent event;
        event.type = EventType::mouseMoved;
        event.location = {x, y};
        desktop->events().userEvent(event);
        time.runFor(std::chrono::milliseconds(10));
    }

    // Leaves the clock standing, so the caller decides how much time passes after the event.
    void press(EventType type, double x, double y, std::int64_t count = 1) {
        InputEvent event;
        event.type = type;
        event.location = {x, y};
        event.clickCount = count;
        desktop->events().userEvent(event);
    }

    // Moves first, so the pointer already rests at the point when the button goes down. A double
    // click is two calls, with count 1 and then 2.
    void click(double x, double y, std::int64_t count = 1) {
        move(x, y);
        press(EventType::leftMouseDown, x, y, count);
        press(EventType::leftMouseUp, x, y, count);
        time.runFor(std::chrono::milliseconds(20));
    }

    void key(std::int64_t code, std::uint64_t flags) {
        for (auto type : {EventType::keyDown, EventType::keyUp}) {
            InputEvent event;
            event.type = type;
            event.keyCode = code;
            event.flags = flags;
            desktop->events().userEvent(event);
        }
        time.runFor(std::chrono::milliseconds(20));
    }

    // Matches owner and title together, and gives nullopt when no item fits. Ask again after a
    // reveal or conceal, since icons coming or going shift the chevron.
    std::optional<Rect> chevronFrame() const {
        for (auto key : desktop->order()) {
            auto spec = desktop->item(key);
            if (spec && spec->pid == desktop->ownPID() && spec->title == "Trelis.StatusItem") return desktop->frameOnMain(key);
        }
        return std::nullopt;
    }

    // False as soon as one of the two is missing, so a false result does not prove that both are
    // concealed.
    bool hiddenOut() const { return onBar("com.example.meetvia") && onBar("com.example.crateship"); }

    static constexpr std::uint64_t optionCommand = EventFlags::option | EventFlags::command;
};

} // namespace trelis::test
