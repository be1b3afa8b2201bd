// SPDX-License-Identifier: GPL-3.0-or-later
#include "shlview/TFolderView.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QPersistentModelIndex>
#include <QTimer>

#include "gui/Screen.h"
#include "gui/Text.h"
#include "shell/AnswersAsListed.h"
#include "shell/Encoding.h"
#include "shell/Folder.h"
#include "shell/ListingScope.h"
#include "shlview/FolderAccess.h"
#include "shlview/ItemRecord.h"
#include "shlview/SystemIcons.h"
#include "shlview/TFileView.h"

namespace shlview {

using gui::TTreeNode;
using shell::ComPtr;
using shell::HRESULT;
using shell::IShellFolder;
using shell::SHFILEINFO;

namespace {

constexpr shell::UINT SmallIcon = shell::SHGFI_SYSICONINDEX | shell::SHGFI_SMALLICON; // 0x4001
constexpr shell::UINT OpenIcon = shell::SHGFI_SYSICONINDEX | shell::SHGFI_OPENICON;   // 0x4002
constexpr shell::UINT OpenSmallIcon = OpenIcon | shell::SHGFI_SMALLICON;              // 0x4003
constexpr shell::UINT NameAndIcon =
    shell::SHGFI_SYSICONINDEX | shell::SHGFI_DISPLAYNAME | shell::SHGFI_PIDL; // 0x4208
constexpr shell::DWORD ListFolders = shell::SHCONTF_FOLDERS | shell::SHCONTF_INCLUDEHIDDEN; // 0xA0
constexpr shell::ULONG ListAttributes =
    shell::SFGAO_HASSUBFOLDER | shell::SFGAO_HASPROPSHEET; // 0x80000040
constexpr shell::DWORD SetNameFlags = 0x20;

} // namespace

TFolderView::TFolderView(QWidget* parent)
    : gui::TCustomTreeView(parent), watch_([this](const auto& keys) { FoldersChanged(keys); }) {
    OwnRecords<FolderItemDataPtr>();
}

TFolderView::~TFolderView() = default;

TFolderItemData* TFolderView::ItemData(const TTreeNode* node) {
    return node ? static_cast<TFolderItemData*>(node->Data()) : nullptr;
}

TFileView* TFolderView::FileView() const {
    return fileView_;
}

void TFolderView::SetFileView(TFileView* fileView) {
    fileView_.Set(*this, fileView);
    if (fileView)
        fileView->SetFolderView(this);
}

void TFolderView::ComponentRemoved(QObject* component, gui::TOperation operation) {
    fileView_.Removed(component, operation);
    gui::TCustomTreeView::ComponentRemoved(component, operation);
}

void TFolderView::Loaded() {
    gui::TCustomTreeView::Loaded();
    if (const shell::HIMAGELIST list = CurrentSystemImageList(SmallIcon)) {
        setIconSize(QSize(list->iconSize(), list->iconSize()));
        SetImages(SystemImageListIcons(list));
    }
    setRootIsDecorated(false);
    if (fileView_)
        fileView_->SetFolderView(this);
    FillRoot();
}

void TFolderView::BeginFill() {
    if (fillDepth_++ == 0)
        gui::Screen::SetCursor(gui::crHourGlass);
    Items().BeginUpdate();
    SetSortType(gui::stNone);
}

void TFolderView::EndFill() {
    Items().EndUpdate();
    if (fillDepth_ > 0 && --fillDepth_ == 0)
        gui::Screen::SetCursor(gui::crDefault);
}

void TFolderView::FillRoot() {
    shell::LPITEMIDLIST located = nullptr;
    const HRESULT hr =
        shell::SHGetSpecialFolderLocation(OwnerWindowOf(*this), shell::CSIDL_DESKTOP, &located);
    IdList desktop(located);
    if (shell::FAILED(hr) || !desktop)
        return;
    FolderItemDataPtr record = NewFolderItemData();
    if (!record)
        return;
    std::string name;
    if (!DesktopFolder ||
        !GetItemDisplayName(DesktopFolder, desktop.get(), shell::SHGDN_FORPARSING, name))
        return;

    FillBracket fill(*this);
    Items().Clear();
    record->RelativeId.reset(CopyFirstItemId(desktop.get()));
    record->AbsoluteIds.reset(CopyFirstItemId(desktop.get()));
    TTreeNode* root = Items().AddChild(nullptr, gui::DisplayText(name));
    root->SetData(record.release());
    root->SetImageIndex(GetItemIconIndex(desktop.get(), SmallIcon));
    root->SetSelectedIndex(GetItemIconIndex(desktop.get(), OpenSmallIcon));
    FillChildren(root);
    root->Expand(false);
}

ComPtr<IShellFolder> TFolderView::FolderOf(const TTreeNode* node) const {
    const TFolderItemData* data = ItemData(node);
    return data ? BindFolder(*data) : ComPtr<IShellFolder>();
}

void TFolderView::FillChildren(TTreeNode* node) {
    const TFolderItemData* data = ItemData(node);
    if (!data)
        return;
    // A folder that cannot be bound (a file named like a disc image that is none) is no more
    // listable than one that cannot be read.
    const ComPtr<IShellFolder> folder = FolderOf(node);
    const shell::ListingScope listing;
    FolderItems items(folder, OwnerWindowOf(*this), ListFolders, ListAttributes);
    if (!items.Opened()) {
        // An unreadable folder (a drive without a disc, say): no button, and the selection
        // moves out of it.
        node->SetHasChildren(false);
        SetSelected(node->Parent());
        return;
    }
    // Watched from before the listing, so that nothing done meanwhile goes unseen.
    if (watch_.Watch(node, data->AbsoluteIds.get(), true)) {
        shell::FolderIdentity identity;
        if (shell::FolderIdentityOf(data->AbsoluteIds.get(), identity))
            identities_[node] = identity;
    }
    std::vector<ListedFolder> listed = ListedChildren(*data, folder, items);
    // The node has no children yet (the root just made, or a node opened for the first time).
    // They are put in the folder's order before they go in, in one insertion: the same order as
    // sorting them there (equal ones keep the listing's order), without moving every row of the
    // view. The nodes are made in that order too, one after the other, so that the rows the view
    // then walks in order lie in memory in that order.
    std::vector<shell::LPCITEMIDLIST> ids;
    ids.reserve(listed.size());
    for (const ListedFolder& each : listed)
        ids.push_back(each.record->RelativeId.get());
    Items().AddChildren(node, NodesFor(listed, shell::OrderChildIds(folder.get(), ids)));
}

// Every folder the listing hands out, with its record, name, icons and mark. Each item is
// answered for as the listing saw it; whether it holds folders is learnt when its node is shown
// or asked (NodeHasChildren).
std::vector<TFolderView::ListedFolder>
TFolderView::ListedChildren(const TFolderItemData& parent, const ComPtr<IShellFolder>& folder,
                            FolderItems& items) {
    std::vector<ListedFolder> listed;
    const shell::AnswersAsListed asListed;
    for (FolderItem entry; items.Next(entry);) {
        FolderItemDataPtr record = NewFolderItemData();
        if (!record)
            continue;
        record->AbsoluteIds.reset(JoinIdLists(parent.AbsoluteIds.get(), entry.Id.get()));
        if (!record->AbsoluteIds)
            continue;
        SHFILEINFO info{};
        shell::SHGetFileInfo(record->AbsoluteIds.get(), 0, &info, sizeof info, NameAndIcon);
        std::string name(info.szDisplayName,
                         strnlen(info.szDisplayName, sizeof info.szDisplayName));
        // A node without a name cannot be told apart, nor one whose name filled the buffer (a
        // long name whose bytes show as escapes, say, would lose its end): ask the folder itself.
        if (name.empty() || name.size() + 1 >= sizeof info.szDisplayName)
            GetItemDisplayName(folder.get(), entry.Id.get(), shell::SHGDN_NORMAL, name);
        record->ParentFolder = folder;
        record->RelativeId = std::move(entry.Id);
        const int selectedIndex = GetItemIconIndex(record->AbsoluteIds.get(), OpenIcon);
        // Offered while listing, confirmed once the node is shown or asked; a folder the shell
        // says holds none has no button at once.
        const bool offers = (entry.Attributes & shell::SFGAO_HASSUBFOLDER) != 0;
        listed.push_back({std::move(record), std::move(name), info.iIcon, selectedIndex, offers});
    }
    return listed;
}

// The nodes of the listed folders in the given order (places in listed), not yet in the tree;
// each takes its record.
std::vector<std::unique_ptr<TTreeNode>>
TFolderView::NodesFor(std::vector<ListedFolder>& listed, const std::vector<std::size_t>& order) {
    std::vector<std::unique_ptr<TTreeNode>> nodes;
    nodes.reserve(order.size());
    for (const std::size_t place : order) {
        ListedFolder& each = listed[place];
        std::unique_ptr<TTreeNode> node = Items().NewNode(gui::DisplayText(each.name));
        node->SetData(each.record.release());
        node->SetImageIndices(each.imageIndex, each.selectedIndex);
        if (each.offersSubFolders)
            node->SetHasChildrenUnlearnt();
        nodes.push_back(std::move(node));
    }
    return nodes;
}

bool TFolderView::NodeHasChildren(TTreeNode* node) {
    // Asked apart from the listing's own answers (AnswersAsListed): the shell finds out for this
    // one folder.
    const TFolderItemData* data = ItemData(node);
    if (!data || !data->ParentFolder)
        return gui::TCustomTreeView::NodeHasChildren(node);
    shell::ULONG attributes = shell::SFGAO_HASSUBFOLDER;
    shell::LPCITEMIDLIST id = data->RelativeId.get();
    if (shell::FAILED(data->ParentFolder->GetAttributesOf(1, &id, &attributes)))
        return false; // gone since it was listed: there is nothing to open
    return (attributes & shell::SFGAO_HASSUBFOLDER) != 0;
}

int TFolderView::CompareNodes(const TTreeNode* first, const TTreeNode* second) const {
    const TFolderItemData* a = ItemData(first);
    const TFolderItemData* b = ItemData(second);
    if (!a || !b || !a->ParentFolder)
        return 0;
    const HRESULT hr = a->ParentFolder->CompareIDs(0, a->RelativeId.get(), b->RelativeId.get());
    return shell::SUCCEEDED(hr) ? shell::CompareResultOrder(hr) : 0;
}

bool TFolderView::NodeExpanding(TTreeNode* node) {
    if (node && node->HasChildren() && node->Count() == 0) {
        FillBracket fill(*this);
        FillChildren(node);
    }
    return gui::TCustomTreeView::NodeExpanding(node);
}

void TFolderView::SelectionChanged(TTreeNode* node) {
    gui::TCustomTreeView::SelectionChanged(node);
    // An OnChange handler may have selected another node, whose own change has shown it by now:
    // this node is no longer the one the list is to show.
    if (node && fileView_ && node == Selected())
        fileView_->ShowFolder(ItemData(node));
}

TTreeNode* TFolderView::FindChildNode(TTreeNode* node, LPCITEMIDLIST relativeId) {
    if (!node || !ItemData(node) || !relativeId)
        return nullptr;
    const ComPtr<IShellFolder> folder = FolderOf(node);
    if (!folder)
        return nullptr;
    node->Expand(false);
    for (int i = 0; i < node->Count(); ++i) {
        TTreeNode* child = node->Item(i);
        const TFolderItemData* data = ItemData(child);
        if (!data)
            continue;
        const HRESULT hr = folder->CompareIDs(0, data->RelativeId.get(), relativeId);
        if (shell::SUCCEEDED(hr) && shell::CompareResultOrder(hr) == 0)
            return child;
    }
    return nullptr;
}

TTreeNode* TFolderView::FindNodeByIdList(LPCITEMIDLIST absoluteIds) {
    if (!absoluteIds)
        return nullptr;
    TTreeNode* node = Items().GetFirstNode();
    if (!node)
        return nullptr;
    node->Expand(false);
    for (LPCITEMIDLIST at = absoluteIds; node && at && at->mkid.cb != 0; at = NextItemId(at)) {
        const IdList first(CopyFirstItemId(at));
        node = FindChildNode(node, first.get());
    }
    return node;
}

void TFolderView::SelectPath(const std::string& path) {
    // Without a root there is nothing to open, and a selection to keep at most.
    if (!DesktopFolder || !Items().GetFirstNode())
        return;
    // No file-system path holds a NUL: do not let the text after one be cut off silently.
    if (path.find('\0') != std::string::npos)
        return;
    const std::u16string wide = shell::AnsiToWide(path);
    shell::LPITEMIDLIST parsed = nullptr;
    const HRESULT hr =
        DesktopFolder->ParseDisplayName(nullptr, nullptr, wide.c_str(), nullptr, &parsed, nullptr);
    const IdList ids(parsed);
    if (shell::FAILED(hr) || !ids)
        return;
    FillBracket fill(*this);
    SetSelected(FindNodeByIdList(ids.get()));
}

std::string TFolderView::GetSelectedPath() const {
    const TFolderItemData* data = ItemData(Selected());
    if (!data)
        return {};
    std::string path;
    if (shell::SHGetPathFromIDList(data->AbsoluteIds.get(), path))
        return path;
    if (data->ParentFolder) {
        std::string name;
        GetItemDisplayName(data->ParentFolder.get(), data->RelativeId.get(),
                           shell::SHGDN_FORPARSING, name);
        return name;
    }
    return {};
}

void TFolderView::SelectChild(LPCITEMIDLIST relativeId) {
    FillBracket fill(*this);
    SetSelected(FindChildNode(Selected(), relativeId));
}

void TFolderView::RenameChildNode(LPCITEMIDLIST oldId, LPCITEMIDLIST newId,
                                  LPCITEMIDLIST newAbsoluteIds) {
    TTreeNode* node = FindChildNode(Selected(), oldId);
    TFolderItemData* data = ItemData(node);
    if (!data)
        return;
    std::string name;
    if (data->ParentFolder)
        GetItemDisplayName(data->ParentFolder.get(), newId, shell::SHGDN_NORMAL, name);
    node->SetText(gui::DisplayText(name));
    data->RelativeId.reset(CopyFirstItemId(newId));
    data->AbsoluteIds.reset(JoinIdLists(newAbsoluteIds, nullptr));
    UpdateRecordsBelow(node);
}

bool TFolderView::CanEdit(TTreeNode* node) {
    // The root is the desktop itself: there is no folder to rename it in.
    const TFolderItemData* data = ItemData(node);
    return data && data->ParentFolder && gui::TCustomTreeView::CanEdit(node);
}

void TFolderView::LabelEdited(TTreeNode* node, const QString* text) {
    const QString before = node ? node->Text() : QString();
    gui::TCustomTreeView::LabelEdited(node, text);
    // A cancelled edit renames nothing (the base showed nothing new either); nor is there a folder
    // to rename the root in.
    TFolderItemData* data = ItemData(node);
    if (!text || !data || !data->ParentFolder)
        return;
    // The name confirmed as it was shown: nothing to rename, and no reason to list the children
    // again (which would close the open ones). The shown text is decoded, so handing it to the
    // shell could even rewrite a name whose bytes are not UTF-8.
    if (*text == before) {
        node->SetText(before);
        return;
    }
    // What was typed goes to the shell, whatever an OnEdited handler made of the shown text.
    IdList newId = RenameItem(data->ParentFolder.get(), OwnerWindowOf(*this),
                              data->RelativeId.get(), *text, SetNameFlags);
    std::string name;
    if (newId) {
        const TFolderItemData* parentData = ItemData(node->Parent());
        IdList absolute(parentData ? JoinIdLists(parentData->AbsoluteIds.get(), newId.get())
                                   : CopyFirstItemId(newId.get()));
        data->AbsoluteIds = std::move(absolute);
        data->RelativeId = std::move(newId);
        GetItemDisplayName(data->ParentFolder.get(), data->RelativeId.get(), shell::SHGDN_NORMAL,
                           name);
        node->SetText(gui::DisplayText(name));
        UpdateRecordsBelow(node);
        // The attached list shows this folder under its old name, which no longer leads
        // anywhere: show it again under the new one.
        if (fileView_ && node == Selected())
            fileView_->ShowFolder(data);
    } else {
        GetItemDisplayName(data->ParentFolder.get(), data->RelativeId.get(), shell::SHGDN_NORMAL,
                           name);
        node->SetText(gui::DisplayText(name));
    }
}

// The records below a renamed folder still name it by its old name: their parent folders were
// bound through it and their absolute id lists run through it. Each is brought up to date where it
// is (a child's relative id names it within its parent and stays), so the open branches, the
// selection and what an attached list shows stay as they were.
void TFolderView::UpdateRecordsBelow(TTreeNode* node) {
    if (node->Count() == 0)
        return;
    const TFolderItemData* data = ItemData(node);
    const ComPtr<IShellFolder> folder = FolderOf(node);
    if (!data || !folder) {
        RelistChildren(node);
        return;
    }
    for (int i = 0; i < node->Count(); ++i) {
        TFolderItemData* childData = ItemData(node->Item(i));
        if (!childData)
            continue;
        IdList absolute(JoinIdLists(data->AbsoluteIds.get(), childData->RelativeId.get()));
        if (!absolute) {
            // No memory for the new list: the children are listed afresh instead, closed but
            // right.
            RelistChildren(node);
            return;
        }
        childData->ParentFolder = folder;
        childData->AbsoluteIds = std::move(absolute);
        UpdateRecordsBelow(node->Item(i));
    }
}

// The children listed anew (open again if the node was open), for when their records cannot be
// brought up to date where they are.
void TFolderView::RelistChildren(TTreeNode* node) {
    const bool wasExpanded = node->Expanded();
    FillBracket fill(*this);
    node->DeleteChildren();
    node->SetHasChildren(true);
    if (wasExpanded)
        node->Expand(false);
}

std::string TFolderView::NameInFolder(const ComPtr<IShellFolder>& folder, LPCITEMIDLIST id) const {
    std::string name;
    GetItemDisplayName(folder.get(), id, shell::SHGDN_FORPARSING | shell::SHGDN_INFOLDER, name);
    return name;
}

void TFolderView::FoldersChanged(const std::vector<shell::FolderWatch::Key>& keys) {
    for (const shell::FolderWatch::Key key : keys)
        waiting_.push_back(static_cast<TTreeNode*>(const_cast<void*>(key)));
    // Not under an open editor (its node may go), nor inside a listing: once the tree is free.
    if (fillDepth_ > 0 || Editing() || Items().UpdateCount() > 0) {
        if (!std::exchange(refreshWaiting_, true))
            QTimer::singleShot(shell::FolderWatch::QuietMs, this, [this] {
                refreshWaiting_ = false;
                FoldersChanged({});
            });
        return;
    }
    // Only nodes still watched are nodes still there (a deleted node is unwatched as it goes).
    std::vector<TTreeNode*> nodes;
    std::unordered_set<const TTreeNode*> taken;
    for (TTreeNode* node : std::exchange(waiting_, {}))
        if (watch_.Watching(node) && taken.insert(node).second)
            nodes.push_back(node);
    // Parents first: a node removed with its parent's update is unwatched by then, and passed.
    std::stable_sort(nodes.begin(), nodes.end(), [](const TTreeNode* a, const TTreeNode* b) {
        return a->Level() < b->Level();
    });
    for (TTreeNode* node : nodes)
        if (watch_.Watching(node))
            RefreshChildren(node);
}

void TFolderView::RefreshChildren(TTreeNode* node) {
    const TFolderItemData* data = ItemData(node);
    if (!data)
        return;
    const QPersistentModelIndex topRow(indexAt(QPoint(0, 0)));
    const ComPtr<IShellFolder> folder = FolderOf(node);
    const shell::ListingScope listing;
    FolderItems items(folder, OwnerWindowOf(*this), ListFolders, ListAttributes);
    if (!items.Opened()) {
        // The folder itself is gone (or can no longer be read): as a failed listing, no button,
        // and a selection inside it moves to its parent; its children go with it.
        watch_.Unwatch(node);
        FillBracket fill(*this);
        if (TTreeNode* selected = Selected();
            selected && (selected == node || selected->IsDescendantOf(node)))
            SetSelected(node->Parent());
        node->DeleteChildren();
        node->SetHasChildren(false);
        return;
    }
    watch_.Watch(node, data->AbsoluteIds.get(), true);
    std::vector<ListedFolder> listed = ListedChildren(*data, folder, items);
    items.Close();

    // The children there are, by their names in the folder.
    std::unordered_map<std::string, TTreeNode*> present;
    for (int i = 0; i < node->Count(); ++i)
        if (const TFolderItemData* child = ItemData(node->Item(i)))
            present.emplace(NameInFolder(folder, child->RelativeId.get()), node->Item(i));
    std::vector<ListedFolder> added;
    for (ListedFolder& each : listed) {
        const auto found = present.find(NameInFolder(folder, each.record->RelativeId.get()));
        if (found != present.end())
            present.erase(found); // stays as it is, with what is open below it
        else
            added.push_back(std::move(each));
    }
    if (present.empty() && added.empty())
        return;

    FillBracket fill(*this);
    // A listed folder renamed by another program is the same folder under a new name: its node
    // stays, with what is open below it, as after a rename made here.
    bool renamed = false;
    bool selectionRenamed = false;
    for (auto at = present.begin(); at != present.end() && !added.empty();) {
        TTreeNode* gone = at->second;
        const auto known = identities_.find(gone);
        const auto same =
            known == identities_.end()
                ? added.end()
                : std::find_if(added.begin(), added.end(), [&](const ListedFolder& each) {
                      shell::FolderIdentity identity;
                      return shell::FolderIdentityOf(each.record->AbsoluteIds.get(), identity) &&
                             identity == known->second;
                  });
        if (same == added.end()) {
            ++at;
            continue;
        }
        TFolderItemData* goneData = ItemData(gone);
        goneData->RelativeId = std::move(same->record->RelativeId);
        goneData->AbsoluteIds = std::move(same->record->AbsoluteIds);
        gone->SetText(gui::DisplayText(same->name));
        UpdateRecordsBelow(gone);
        if (TTreeNode* selected = Selected();
            selected && (selected == gone || selected->IsDescendantOf(gone)))
            selectionRenamed = true;
        added.erase(same);
        at = present.erase(at);
        renamed = true;
    }
    for (const auto& [name, gone] : present) {
        // The selection inside a folder that went moves to the folder that held it.
        if (TTreeNode* selected = Selected();
            selected && (selected == gone || selected->IsDescendantOf(gone)))
            SetSelected(node);
        gone->Delete();
    }
    if (!added.empty()) {
        std::vector<std::size_t> order(added.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        Items().AddChildren(node, NodesFor(added, order));
    }
    if (!added.empty() || renamed)
        node->CustomSort([this](const TTreeNode* first, const TTreeNode* second) {
            return CompareNodes(first, second);
        });
    // The attached list shows the selected folder under the name it had: show it again.
    if (selectionRenamed && fileView_)
        fileView_->ShowFolder(ItemData(Selected()));
    if (node->Count() == 0)
        node->SetHasChildren(false);
    // The row at the top stays there.
    if (topRow.isValid())
        scrollTo(topRow, QAbstractItemView::PositionAtTop);
}

void TFolderView::RefreshAroundSelection() {
    if (TTreeNode* selected = Selected();
        selected && selected->Parent() && watch_.Watching(selected->Parent()) && fillDepth_ == 0)
        RefreshChildren(selected->Parent());
}

void TFolderView::NodeDeleted(TTreeNode* node) {
    watch_.Unwatch(node);
    identities_.erase(node);
    FreeItemRecord<FolderItemDataPtr>(node);
    gui::TCustomTreeView::NodeDeleted(node);
}

} // namespace shlview
