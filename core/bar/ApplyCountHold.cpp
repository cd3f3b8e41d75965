#include "core/bar/ApplyCountHold.h"

namespace trelis {

int ApplyCountHold::show(int count, bool pending, std::chrono::nanoseconds now) {
    if (pending && count == 0 && shown > 0) {
        // A count that just fell to zero while edits remain is usually a pass between two reads.
        if (!due) {
            due = now + hold;
            return shown;
        }
        if (now >= *due) {
            shown = 0;
            due.reset();
            return 0;
        }
        return shown;
    }
    shown = count;
    due.reset();
    return count;
}

} // namespace trelis
