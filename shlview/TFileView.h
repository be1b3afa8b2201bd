#pragma once

#include <QPointer>
#include <QTreeWidget>

#include "shlview/ShlView.h"

namespace shlview {

class TFolderView;

class TFileView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TFileView(QWidget* parent = nullptr);
    ~TFileView() override;

    // The folder a tree selected; the record stays the tree's.
    virtual void ShowFolder(TFolderItemData* folder);

    // The tree that drives this list, set by the tree; forgotten when the tree goes.
    TFolderView* FolderView() const;
    void SetFolderView(TFolderView* folderView);

private:
    QPointer<TFolderView> folderView_;
};

} // namespace shlview
