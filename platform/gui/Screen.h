// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace gui {

// The application-wide cursor, as the controls set it around long work.
enum Cursor : int {
    crDefault = 0,
    crHourGlass = -11,
};

class Screen {
public:
    // Shows the cursor over every window of the application until it is set back to crDefault.
    static void SetCursor(Cursor cursor);
    static Cursor GetCursor();
};

} // namespace gui
