// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An image list as the tree and list bases see one: a function that gives the icon of an image
// index, and a null icon for an index it does not know. The controls above say where the
// pictures come from (the shell's system image list, say); this layer only draws them.

#include <functional>

#include <QIcon>

class QSize;

namespace gui {

using TImageList = std::function<QIcon(int index)>;

// The icon with the overlay drawn over its lower-left quarter (as a link's arrow is), at size
// and at twice that size for dense screens. A null overlay leaves the icon as it is.
QIcon OverlaidIcon(const QIcon& icon, const QIcon& overlay, const QSize& size);

} // namespace gui
