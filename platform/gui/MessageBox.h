// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace gui {

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Information, Warning, Error, Question };
enum class Answer { Ok, Cancel, Yes, No };

// A modal message box owned by the window (centred on it, closed with it), with the caption as
// its title; waits until the user answers. Escape or the close box answers Cancel or No where
// those buttons exist, otherwise Ok.
Answer MessageBox(QWidget* owner, const QString& text, const QString& caption,
                  Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

} // namespace gui
