// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The folder tree: the shell namespace as a tree with one root for the desktop, each folder's
// sub-folders listed on its first expansion, sorted by the shell's own order.
//
// Every node carries a TFolderItemData that it owns: created with the node, released in
// NodeDeleted, which every deletion passes through; the tree base releases what is left of them,
// also when the tree is destroyed. An attached file list only borrows them.
//
// Use: construct, configure (SetReadOnly, SetFileView, OnChange), then call Loaded() once, which
// builds the root and its first level; SelectPath opens the tree at a folder.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/TreeView.h"
#include "shell/FolderWatch.h"
#include "shlview/FillScope.h"
#include "shlview/PartnerLink.h"
#include "shlview/ShlView.h"

namespace shlview {

class FolderItems;
class TFileView;

class TFolderView : public gui::TCustomTreeView {
    Q_OBJECT
public:
    explicit TFolderView(QWidget* parent = nullptr);
    ~TFolderView() override;

    // Takes the system image list of small icons, drops the root's lines and builds the tree.
    void Loaded() override;

    // Opens the tree at the folder a path names and selects it; OnChange fires inside, once, if
    // the selected node changes. A text the desktop cannot parse changes nothing; a folder that
    // cannot be reached in the tree clears the selection.
    void SelectPath(const std::string& path);
    // The selected folder's file-system path, its parsing name for a virtual folder, or the
    // empty text with nothing selected.
    std::string GetSelectedPath() const;

    TFileView* FileView() const;
    // Stores the list and sets its back-link to this tree (when a list is given).
    void SetFileView(TFileView* fileView);

    // Selects the child of the selected node that has this relative id (none: clears it).
    void SelectChild(LPCITEMIDLIST relativeId);
    // Brings the child of the selected node that had oldId up to date after a rename made
    // elsewhere. The caller keeps all three lists.
    void RenameChildNode(LPCITEMIDLIST oldId, LPCITEMIDLIST newId, LPCITEMIDLIST newAbsoluteIds);

    // The record a node carries, or none.
    static TFolderItemData* ItemData(const gui::TTreeNode* node);

    // Whether the folder of a node whose children are listed is watched for folders that other
    // programs make, remove or rename in it (a folder of the file system; no disc image).
    bool Watching(const gui::TTreeNode* node) const { return watch_.Watching(node); }
    // Brings the children of the selected node's parent up to date with the disk now, as the
    // watch will: for the attached list, whose folder has gone under the name it had (renamed
    // elsewhere, the tree keeps its node and shows it again; removed, the parent is selected).
    void RefreshAroundSelection();

    // OnChange (sender, node) is the base's: every change of the selected node, before the
    // attached file list is shown the new folder.

protected:
    void FillRoot();
    void FillChildren(gui::TTreeNode* node);
    void BeginFill();
    void EndFill();
    int CompareNodes(const gui::TTreeNode* first, const gui::TTreeNode* second) const;
    gui::TTreeNode* FindChildNode(gui::TTreeNode* node, LPCITEMIDLIST relativeId);
    gui::TTreeNode* FindNodeByIdList(LPCITEMIDLIST absoluteIds);

    // The folders in a listed node's folder changed on disk: its children are brought up to date
    // where they are. Nodes of folders still there stay, with their open branches and records;
    // gone ones go (the selection in one moves to the node), new ones come in their sorted places.
    // A node whose folder has gone itself loses its children, and the selection moves out of it.
    virtual void RefreshChildren(gui::TTreeNode* node);

    bool NodeExpanding(gui::TTreeNode* node) override;
    void SelectionChanged(gui::TTreeNode* node) override;
    bool CanEdit(gui::TTreeNode* node) override;
    void LabelEdited(gui::TTreeNode* node, const QString* text) override;
    void ComponentRemoved(QObject* component, gui::TOperation operation) override;
    void NodeDeleted(gui::TTreeNode* node) override;
    // Whether a folder whose listing offered sub-folders holds any, asked of its parent folder.
    bool NodeHasChildren(gui::TTreeNode* node) override;

private:
    // The bracket of one listing: BeginFill now, EndFill however the scope is left.
    using FillBracket = FillScope<TFolderView, &TFolderView::BeginFill, &TFolderView::EndFill>;

    // A folder the listing handed out, with all its node will show, before the node is made.
    struct ListedFolder {
        FolderItemDataPtr record;
        std::string name;
        int imageIndex = -1;
        int selectedIndex = -1;
        bool offersSubFolders = false;
    };

    shell::ComPtr<shell::IShellFolder> FolderOf(const gui::TTreeNode* node) const;
    std::vector<ListedFolder> ListedChildren(const TFolderItemData& parent,
                                             const shell::ComPtr<shell::IShellFolder>& folder,
                                             FolderItems& items);
    std::vector<std::unique_ptr<gui::TTreeNode>> NodesFor(std::vector<ListedFolder>& listed,
                                                          const std::vector<std::size_t>& order);
    void UpdateRecordsBelow(gui::TTreeNode* node);
    void RelistChildren(gui::TTreeNode* node);

    // Changes reported by the watch: the nodes brought up to date now, or once the tree is free.
    void FoldersChanged(const std::vector<shell::FolderWatch::Key>& keys);
    std::string NameInFolder(const shell::ComPtr<shell::IShellFolder>& folder,
                             LPCITEMIDLIST id) const;

    PartnerLink<TFileView> fileView_;
    int fillDepth_ = 0;
    shell::FolderWatch watch_;
    // Which folder each node with listed children is, to know it again under a new name.
    std::unordered_map<const gui::TTreeNode*, shell::FolderIdentity> identities_;
    std::vector<gui::TTreeNode*> waiting_; // reported, not yet brought up to date
    bool refreshWaiting_ = false;
};

} // namespace shlview
