// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Dropping onto the window's folder page from a file manager: a folder or a disc image dropped on
// the source step is selected in the tree; on the target step it is taken as the target, as if
// picked and confirmed with OK, and refused there with the page's own message where a target
// would be refused. Several items, a plain file or something that is no local file change
// nothing, and the status bar says why. Other pages take no drop.

#include <QList>
#include <QString>
#include <QUrl>

#include <string>

class TForm1;

namespace app {

// What a drop of these items is.
struct DroppedItems {
    enum class Kind {
        Folder,    // one folder: path
        Image,     // one disc image the core can read: path
        PlainFile, // one file that is no disc image (or a damaged one): path, why
        Missing,   // one local item that is not there (or cannot be reached): path
        NotLocal,  // one item that is no local file (a web address)
        Several,   // more than one item
        None,      // nothing that names a file
    };
    Kind kind = Kind::None;
    std::string path; // as the file system spells it (raw bytes), clean and absolute
    QString why;      // for a plain file: the reader's reason it is no disc image
};
DroppedItems ClassifyDrop(const QList<QUrl>& urls);

// The form takes drops from now on; the handler lives as long as the form (its child).
void AcceptFolderDrops(TForm1& form);

} // namespace app
