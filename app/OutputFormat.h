// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's output format, remembered from one start to the next in the user's settings.

namespace app {

enum class OutputFormat { Bmp, Png };

// The format chosen last time; BMP when none was ever chosen or the setting is not understood.
OutputFormat SavedOutputFormat();
void SaveOutputFormat(OutputFormat format);

} // namespace app
