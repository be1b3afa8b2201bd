#include "shlview/TFileView.h"

#include "shlview/TFolderView.h"

namespace shlview {

TFileView::TFileView(QWidget* parent) : QTreeWidget(parent) {}

TFileView::~TFileView() = default;

void TFileView::ShowFolder(TFolderItemData*) {}

TFolderView* TFileView::FolderView() const {
    return folderView_;
}

void TFileView::SetFolderView(TFolderView* folderView) {
    folderView_ = folderView;
}

} // namespace shlview
