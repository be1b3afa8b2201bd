// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The tree base that the folder tree is written against: a QTreeWidget whose nodes carry a text,
// two image indices, a has-children mark and an opaque data pointer, and whose hooks (loaded,
// expanding, selection changed, label edited, component removed, node deleted) a derived control
// overrides, calling the base's own handling where it wants the events to fire.
//
// Ownership: nodes are owned by the tree (a child by its parent node) and made only through
// TTreeNodes. The record a node carries is the tree's to release once the control names how
// (TItemView); every deletion passes through NodeDeleted first, also the clearing of the whole
// tree.

#include <functional>
#include <memory>
#include <vector>

#include <QHash>
#include <QIcon>
#include <QTreeWidget>

#include "gui/Component.h"
#include "gui/ImageList.h"
#include "gui/ItemView.h"

namespace gui {

class TCustomTreeView;

class TTreeNode final : public TViewItem<TCustomTreeView> {
public:
    static constexpr int NodeType = QTreeWidgetItem::UserType + 0x54;
    static constexpr int ItemType = NodeType;

    ~TTreeNode() override; // reports the deletion to the tree first (NodeDeleted)

    TCustomTreeView* TreeView() const { return owner_; }
    TTreeNode* Parent() const;
    int Count() const { return childCount(); }
    TTreeNode* Item(int index) const; // the child at index, none when out of range
    int Index() const;                // place among its siblings
    int Level() const;                // 0 for a top-level node

    QString Text() const { return text(0); }
    void SetText(const QString& text) { setText(0, text); }
    int SelectedIndex() const { return SecondIndex(); }
    void SetSelectedIndex(int index) { SetSecondIndex(index); }
    // The image and the selected image together: for a node being made, whose icon is then set
    // once rather than once for each.
    void SetImageIndices(int imageIndex, int selectedIndex) {
        SetIconIndices(imageIndex, selectedIndex);
    }
    // The expand button before the children are listed. True also while the node has children.
    // A mark left to be learnt is asked of the tree (NodeHasChildren) here, once, and kept.
    bool HasChildren() const;
    void SetHasChildren(bool hasChildren);
    // The button shows, and the tree is asked whether it should (NodeHasChildren) only when the
    // node is first painted or its mark is read: for marks that cost more to learn than to
    // offer, as a folder's sub-folders do.
    void SetHasChildrenUnlearnt();

    bool Expanded() const { return isExpanded(); }
    // Expanding asks the tree's NodeExpanding first, which may list the children or forbid it.
    // A node that has no children once asked stays collapsed (its mark, if any, stays too).
    void Expand(bool recursive);
    void Collapse(bool recursive);
    bool Selected() const;
    bool IsDescendantOf(const TTreeNode* ancestor) const;

    void Delete();         // this node and its children
    void DeleteChildren(); // the children only
    // Starts editing the label (the node becomes the selected one); false when refused.
    bool EditText();
    // Orders the children by compare (negative: first before second), keeping equal ones in their
    // order; selection, focus and expanded states stay as they were.
    void
    CustomSort(const std::function<int(const TTreeNode* first, const TTreeNode* second)>& compare);

    bool operator<(const QTreeWidgetItem& other) const override;
    // The icon is the one the tree makes of the node's two indices, asked when shown rather than
    // kept in every node.
    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

private:
    friend class TTreeNodes;
    friend class TCustomTreeView;
    friend class TItemView<TTreeNode>;
    explicit TTreeNode(TCustomTreeView* owner);
    // Asks the tree for a mark left to be learnt; true when the shown mark changed.
    bool LearnHasChildren();

    bool markUnlearnt_ = false;
};

// The node collection of a tree.
class TTreeNodes : public TViewItems<TCustomTreeView> {
public:
    using TViewItems::TViewItems;

    // A new last child of parent (a new last top-level node when parent is none).
    TTreeNode* AddChild(TTreeNode* parent, const QString& text);
    TTreeNode* AddChildObject(TTreeNode* parent, const QString& text, void* data);

    // Many children at once: nodes made with NewNode and set up while no view sees them, then
    // added in their order after parent's last child, in one insertion.
    std::unique_ptr<TTreeNode> NewNode(const QString& text);
    void AddChildren(TTreeNode* parent, std::vector<std::unique_ptr<TTreeNode>> nodes);

    TTreeNode* GetFirstNode() const; // the first top-level node
    int TopLevelCount() const;
    TTreeNode* TopLevelItem(int index) const;
};

class TCustomTreeView : public TItemView<TTreeNode> {
    Q_OBJECT
public:
    explicit TCustomTreeView(QWidget* parent = nullptr);

    TTreeNodes& Items() { return items_; }
    const TTreeNodes& Items() const { return items_; }

    // The selected node, or none. Setting it makes it current and visible; none clears it.
    TTreeNode* Selected() const override;

    TSortType SortType() const { return sortType_; }
    void SetSortType(TSortType sortType);
    // The normal image list: turns node image indices into icons. Not owned beyond this copy.
    void SetImages(TImageList images);
    const TImageList& Images() const { return images_; }

    // The node an index of the model names, or none.
    TTreeNode* NodeFromIndex(const QModelIndex& index) const { return ItemFromIndex(index); }
    TTreeNode* NodeAt(const QPoint& viewportPos) const { return ItemAt(viewportPos); }

    // The names' column fits the widest row that has been in view (it grows, and starts afresh
    // when the tree is cleared).
    int sizeHintForColumn(int column) const override;

    // Events, besides the base's (OnChange, OnEditing, OnEdited, OnDeletion).
    std::function<void(QObject* sender, TTreeNode* node, bool& allowExpansion)> OnExpanding;
    std::function<void(QObject* sender, TTreeNode* node)> OnExpanded;
    std::function<void(QObject* sender, TTreeNode* node, bool& allowCollapse)> OnCollapsing;
    std::function<void(QObject* sender, TTreeNode* node)> OnCollapsed;

protected:
    // Hooks. Each base version is the platform's own handling: it fires the event.
    // A node is about to expand; false forbids it. Fires OnExpanding.
    virtual bool NodeExpanding(TTreeNode* node);
    virtual void NodeExpanded(TTreeNode* node);
    virtual bool NodeCollapsing(TTreeNode* node);
    // Fires OnCollapsed; a selected node hidden by the collapse hands the selection to node.
    virtual void NodeCollapsed(TTreeNode* node);
    // A node is being deleted; its children follow. Fires OnDeletion (not while destroying).
    virtual void NodeDeleted(TTreeNode* node);
    // Whether a node whose mark was left to be learnt (SetHasChildrenUnlearnt) has children to
    // show: asked once, when the node is first painted or its mark is read, or just before it
    // goes in (AddChildren) as one of the first children of a node in view. The platform's own
    // answer keeps the button that was offered.
    virtual bool NodeHasChildren(TTreeNode* node);

    // Learns the marks of the rows about to be painted first, so that no row shows a button it
    // should not have, even for a frame.
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    friend class TTreeNode;
    friend class TTreeNodes;
    friend class TViewItem<TCustomTreeView>;
    friend class TViewItems<TCustomTreeView>;

    void RemoveAll() override {
        clear();
        widestRow_ = 0;
    }
    void DeletionReported(TTreeNode* node) override { NodeDeleted(node); }
    bool ExpandNode(TTreeNode* node);
    void CollapseNode(TTreeNode* node);
    void SetExpandedQuietly(TTreeNode* node, bool expanded);
    void OnViewExpanded(const QModelIndex& index);
    void OnViewCollapsed(const QModelIndex& index);
    QIcon IconFor(int imageIndex, int selectedIndex);
    QRect ExpandButtonRect(const TTreeNode* node) const;
    // Learns the marks left to be learnt of the rows within the viewport's rect; true when a shown
    // mark changed.
    bool LearnMarksWithin(const QRect& rect);
    void LearnMarksOfFirstRows(TTreeNode* parent,
                               const std::vector<std::unique_ptr<TTreeNode>>& nodes);

    TTreeNodes items_{this};
    TImageList images_;
    QHash<QPair<int, int>, QIcon> iconCache_;
    TSortType sortType_ = stNone;
    int quietExpansion_ = 0;    // expansion changes made here, not to be asked about again
    mutable int widestRow_ = 0; // the first column's width so far (sizeHintForColumn)
    const std::function<int(const TTreeNode*, const TTreeNode*)>* sortCompare_ = nullptr;
};

} // namespace gui
