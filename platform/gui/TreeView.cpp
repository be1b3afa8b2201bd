// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/TreeView.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTreeWidgetItemIterator>

namespace gui {

namespace {

TTreeNode* AsItem(QTreeWidgetItem* item) {
    return TCustomTreeView::AsItem(item);
}

} // namespace

// ---- TTreeNode

TTreeNode::TTreeNode(TCustomTreeView* owner) : TViewItem(owner, NodeType, -1) {
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
}

TTreeNode::~TTreeNode() {
    // Runs before QTreeWidgetItem takes the node and its children out of the view, so the tree
    // still sees the whole node; the children report their own deletion afterwards.
    if (owner_)
        owner_->ItemDying(this);
}

TTreeNode* TTreeNode::Parent() const {
    return AsItem(parent());
}

TTreeNode* TTreeNode::Item(int index) const {
    return index >= 0 && index < childCount() ? AsItem(child(index)) : nullptr;
}

int TTreeNode::Index() const {
    if (QTreeWidgetItem* up = parent())
        return up->indexOfChild(const_cast<TTreeNode*>(this));
    if (QTreeWidget* view = treeWidget())
        return view->indexOfTopLevelItem(const_cast<TTreeNode*>(this));
    return -1;
}

int TTreeNode::Level() const {
    int level = 0;
    for (const QTreeWidgetItem* up = parent(); up; up = up->parent())
        ++level;
    return level;
}

bool TTreeNode::HasChildren() const {
    if (childCount() > 0)
        return true;
    if (markUnlearnt_)
        const_cast<TTreeNode*>(this)->LearnHasChildren();
    return childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void TTreeNode::SetHasChildren(bool hasChildren) {
    markUnlearnt_ = false;
    setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                        : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TTreeNode::SetHasChildrenUnlearnt() {
    SetHasChildren(true);
    markUnlearnt_ = true;
}

bool TTreeNode::LearnHasChildren() {
    if (!markUnlearnt_ || !owner_)
        return false;
    // Learnt before asking: a hook that reads the mark again gets the offered one, not a loop.
    markUnlearnt_ = false;
    const bool before = childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
    const bool has = owner_->NodeHasChildren(this);
    if (markUnlearnt_)
        return false; // the hook set the mark aside again itself
    SetHasChildren(has);
    return has != before;
}

void TTreeNode::Expand(bool recursive) {
    if (!owner_)
        return;
    owner_->ExpandNode(this);
    if (recursive)
        for (int i = 0; i < childCount(); ++i)
            if (TTreeNode* node = Item(i))
                node->Expand(true);
}

void TTreeNode::Collapse(bool recursive) {
    if (!owner_)
        return;
    if (recursive)
        for (int i = 0; i < childCount(); ++i)
            if (TTreeNode* node = Item(i))
                node->Collapse(true);
    owner_->CollapseNode(this);
}

bool TTreeNode::Selected() const {
    return owner_ && owner_->Selected() == this;
}

bool TTreeNode::IsDescendantOf(const TTreeNode* ancestor) const {
    for (const QTreeWidgetItem* up = parent(); up; up = up->parent())
        if (up == ancestor)
            return true;
    return false;
}

void TTreeNode::Delete() {
    TItemView<TTreeNode>::DeleteItem(owner_, this);
}

void TTreeNode::DeleteChildren() {
    if (!owner_)
        return;
    {
        const auto deleting = owner_->DeletionsUnderWay();
        while (childCount() > 0)
            std::unique_ptr<QTreeWidgetItem> doomed(child(childCount() - 1));
    }
    // Qt keeps an emptied node open; with nothing to show it is closed, so that the next
    // expansion asks (and lists) again.
    if (isExpanded())
        owner_->SetExpandedQuietly(this, false);
    owner_->CheckSelection();
}

bool TTreeNode::EditText() {
    return owner_ && owner_->EditLabel(this);
}

void TTreeNode::CustomSort(
    const std::function<int(const TTreeNode* first, const TTreeNode* second)>& compare) {
    if (!owner_)
        return;
    // QTreeWidgetItem::sortChildren moves the rows in place (persistent indexes follow), unlike
    // taking the children out and back, which would lose the selection and the expanded states.
    const QScopedValueRollback active(owner_->sortCompare_, &compare);
    sortChildren(0, Qt::AscendingOrder);
}

bool TTreeNode::operator<(const QTreeWidgetItem& other) const {
    if (owner_ && owner_->sortCompare_ && other.type() == NodeType)
        return (*owner_->sortCompare_)(this, static_cast<const TTreeNode*>(&other)) < 0;
    return QString::localeAwareCompare(text(0), other.text(0)) < 0;
}

QVariant TTreeNode::data(int column, int role) const {
    if (column == 0 && role == Qt::DecorationRole) {
        const QIcon icon = owner_ ? owner_->IconFor(ImageIndex(), SecondIndex()) : QIcon();
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    return QTreeWidgetItem::data(column, role);
}

void TTreeNode::setData(int column, int role, const QVariant& value) {
    if (column == 0 && role == Qt::DecorationRole) {
        // An icon set from outside is not kept: the one shown follows the indices, so only the
        // view needs telling.
        emitDataChanged();
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

// ---- TTreeNodes

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const QString& text) {
    return AddChildObject(parent, text, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const QString& text, void* data) {
    std::unique_ptr<TTreeNode> node(new TTreeNode(owner_));
    node->SetText(text);
    node->SetData(data);
    TTreeNode* added = node.get();
    if (parent)
        parent->addChild(node.release());
    else
        owner_->addTopLevelItem(node.release());
    return added;
}

std::unique_ptr<TTreeNode> TTreeNodes::NewNode(const QString& text) {
    std::unique_ptr<TTreeNode> node(new TTreeNode(owner_));
    node->SetText(text);
    return node;
}

void TTreeNodes::AddChildren(TTreeNode* parent, std::vector<std::unique_ptr<TTreeNode>> nodes) {
    if (parent)
        owner_->LearnMarksOfFirstRows(parent, nodes);
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(nodes.size()));
    for (const std::unique_ptr<TTreeNode>& node : nodes)
        items.append(node.get());
    if (parent)
        parent->addChildren(items);
    else
        owner_->addTopLevelItems(items);
    for (std::unique_ptr<TTreeNode>& node : nodes)
        static_cast<void>(node.release()); // the tree's now
}

TTreeNode* TTreeNodes::GetFirstNode() const {
    return AsItem(owner_->topLevelItem(0));
}

int TTreeNodes::TopLevelCount() const {
    return owner_->topLevelItemCount();
}

TTreeNode* TTreeNodes::TopLevelItem(int index) const {
    return AsItem(owner_->topLevelItem(index));
}

// ---- TCustomTreeView

TCustomTreeView::TCustomTreeView(QWidget* parent) : TItemView<TTreeNode>(parent) {
    setColumnCount(1);
    setHeaderHidden(true);
    // Deep trees scroll sideways instead of cutting names short (see sizeHintForColumn).
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SetEditDelegate(new ItemEditDelegate(this));

    connect(this, &QTreeView::expanded, this, &TCustomTreeView::OnViewExpanded);
    connect(this, &QTreeView::collapsed, this, &TCustomTreeView::OnViewCollapsed);
}

TTreeNode* TCustomTreeView::Selected() const {
    const QList<QTreeWidgetItem*> items = selectedItems();
    return items.isEmpty() ? nullptr : AsItem(items.first());
}

void TCustomTreeView::SetSortType(TSortType sortType) {
    sortType_ = sortType;
    setSortingEnabled(sortType == stText);
    if (sortType == stText)
        sortItems(0, Qt::AscendingOrder);
}

void TCustomTreeView::SetImages(TImageList images) {
    images_ = std::move(images);
    iconCache_.clear();
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if (TTreeNode* node = AsItem(*it))
            node->UpdateIcon();
}

QIcon TCustomTreeView::IconFor(int imageIndex, int selectedIndex) {
    if (!images_ || imageIndex < 0)
        return {};
    const QPair<int, int> key(imageIndex, selectedIndex);
    if (auto it = iconCache_.constFind(key); it != iconCache_.constEnd())
        return *it;
    const QIcon normal = images_(imageIndex);
    QIcon icon = normal;
    if (selectedIndex >= 0 && selectedIndex != imageIndex && !normal.isNull()) {
        // One icon that the item delegate draws in its Selected mode while the node is selected.
        if (const QIcon selected = images_(selectedIndex); !selected.isNull()) {
            icon = QIcon();
            const QSize size = iconSize().isValid() ? iconSize() : QSize(16, 16);
            for (const QSize& each : {size, size * 2}) {
                icon.addPixmap(normal.pixmap(each), QIcon::Normal);
                icon.addPixmap(selected.pixmap(each), QIcon::Selected);
            }
        }
    }
    iconCache_.insert(key, icon);
    return icon;
}

// ---- hooks: the platform's own handling

bool TCustomTreeView::NodeExpanding(TTreeNode* node) {
    bool allow = true;
    if (OnExpanding)
        OnExpanding(this, node, allow);
    return allow;
}

void TCustomTreeView::NodeExpanded(TTreeNode* node) {
    if (OnExpanded)
        OnExpanded(this, node);
}

bool TCustomTreeView::NodeCollapsing(TTreeNode* node) {
    bool allow = true;
    if (OnCollapsing)
        OnCollapsing(this, node, allow);
    return allow;
}

void TCustomTreeView::NodeCollapsed(TTreeNode* node) {
    // A selection hidden inside the collapsed branch moves up to the node the user closed.
    if (TTreeNode* selected = Selected(); selected && selected->IsDescendantOf(node))
        SetSelected(node);
    if (OnCollapsed)
        OnCollapsed(this, node);
}

void TCustomTreeView::NodeDeleted(TTreeNode* node) {
    FireDeletion(node);
}

bool TCustomTreeView::NodeHasChildren(TTreeNode*) {
    return true;
}

// ---- expansion

bool TCustomTreeView::ExpandNode(TTreeNode* node) {
    if (!node || node->TreeView() != this)
        return false;
    if (node->isExpanded())
        return true;
    // Only a node with a button or children is asked: a leaf has nothing to open.
    if (!node->HasChildren() || !NodeExpanding(node) || node->childCount() == 0)
        return false;
    SetExpandedQuietly(node, true);
    NodeExpanded(node);
    return true;
}

void TCustomTreeView::CollapseNode(TTreeNode* node) {
    if (!node || node->TreeView() != this || !node->isExpanded())
        return;
    if (!NodeCollapsing(node))
        return;
    SetExpandedQuietly(node, false);
    NodeCollapsed(node);
}

void TCustomTreeView::SetExpandedQuietly(TTreeNode* node, bool expanded) {
    const QScopedValueRollback quiet(quietExpansion_, quietExpansion_ + 1);
    node->setExpanded(expanded);
}

// Qt expanded a node on a path of its own (QTreeView::expand, scrollTo, expandAll): ask now, and
// take the expansion back when it is forbidden or finds nothing to show.
void TCustomTreeView::OnViewExpanded(const QModelIndex& index) {
    if (quietExpansion_ || Destroying())
        return;
    TTreeNode* node = NodeFromIndex(index);
    if (!node)
        return;
    if (!NodeExpanding(node) || node->childCount() == 0) {
        SetExpandedQuietly(node, false);
        return;
    }
    NodeExpanded(node);
}

void TCustomTreeView::OnViewCollapsed(const QModelIndex& index) {
    if (quietExpansion_ || Destroying())
        return;
    TTreeNode* node = NodeFromIndex(index);
    if (!node)
        return;
    if (!NodeCollapsing(node)) {
        SetExpandedQuietly(node, true);
        return;
    }
    NodeCollapsed(node);
}

QRect TCustomTreeView::ExpandButtonRect(const TTreeNode* node) const {
    if (!node || !node->HasChildren() || (node->Level() == 0 && !rootIsDecorated()))
        return {};
    const QRect item = visualItemRect(node);
    if (!item.isValid())
        return {};
    // The button sits in the indentation step just before the item, as QTreeView draws it.
    const int step = indentation();
    if (isRightToLeft())
        return QRect(item.right() + 1, item.top(), step, item.height());
    return QRect(item.left() - step, item.top(), step, item.height());
}

bool TCustomTreeView::LearnMarksWithin(const QRect& rect) {
    // The rows are found first and learnt afterwards: a mark learnt calls for a new layout, which
    // finding the next row would then carry out at once, for every row.
    std::vector<TTreeNode*> unlearnt;
    const QPoint start(isRightToLeft() ? viewport()->width() - 1 : 0, rect.top());
    for (QModelIndex index = indexAt(start); index.isValid(); index = indexBelow(index)) {
        const QRect row = visualRect(index);
        if (!row.isValid() || row.top() > rect.bottom())
            break;
        if (TTreeNode* node = NodeFromIndex(index); node && node->markUnlearnt_)
            unlearnt.push_back(node);
    }
    bool changed = false;
    for (TTreeNode* node : unlearnt)
        changed = node->LearnHasChildren() || changed;
    return changed;
}

// The widest row seen in view so far: measuring every row (Qt measures a thousand) again at each
// change of the layout would cost an open folder of many sub-folders more than listing it did, and
// a width that followed only the rows in view could take the horizontal scroll bar away and give
// it back at every turn. The width grows as wider rows come into view and stays.
int TCustomTreeView::sizeHintForColumn(int column) const {
    if (column != 0)
        return TItemView<TTreeNode>::sizeHintForColumn(column);
    const int height = viewport()->height();
    const QPoint start(isRightToLeft() ? viewport()->width() - 1 : 0, 0);
    for (QModelIndex index = indexAt(start); index.isValid(); index = indexBelow(index)) {
        const QRect row = visualRect(index);
        if (!row.isValid() || row.top() >= height)
            break;
        // The row's indentation, as the view places it, and what the item needs beside it.
        const int indentation = columnWidth(0) - row.width();
        widestRow_ = std::max(widestRow_, indentation + sizeHintForIndex(index).width());
    }
    return widestRow_;
}

// A node in view that gets its first children is about to be opened (that is what lists them):
// the rows that will show at once below it have their marks learnt before they go in, so that the
// layout that shows them has them right. Learnt once painted, they would have the whole tree laid
// out again. At most a screenful of marks is learnt early should the node stay closed after all.
void TCustomTreeView::LearnMarksOfFirstRows(TTreeNode* parent,
                                            const std::vector<std::unique_ptr<TTreeNode>>& nodes) {
    if (parent->childCount() > 0 || !isVisible())
        return;
    const QRect row = visualItemRect(parent);
    const int height = viewport()->height();
    if (!row.isValid() || row.height() <= 0 || row.bottom() < 0 || row.top() >= height)
        return;
    const std::size_t shown = std::size_t((height - 1 - row.bottom()) / row.height() + 1);
    for (std::size_t i = 0; i < std::min(shown, nodes.size()); ++i)
        nodes[i]->LearnHasChildren();
}

void TCustomTreeView::paintEvent(QPaintEvent* event) {
    // The rows are where the last layout put them; a mark learnt now changes what the layout
    // tells the painting about that row, so it is laid out again before anything is drawn.
    executeDelayedItemsLayout();
    if (LearnMarksWithin(event->rect()))
        executeDelayedItemsLayout();
    TItemView<TTreeNode>::paintEvent(event);
}

void TCustomTreeView::keyPressEvent(QKeyEvent* event) {
    TTreeNode* node = NodeFromIndex(currentIndex());
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                               Qt::MetaModifier | Qt::ShiftModifier));
    if (node && plain && state() != QAbstractItemView::EditingState) {
        const int forward = isRightToLeft() ? Qt::Key_Left : Qt::Key_Right;
        const int back = isRightToLeft() ? Qt::Key_Right : Qt::Key_Left;
        const int key = event->key();
        if ((key == forward && !node->isExpanded() && node->HasChildren()) || key == Qt::Key_Plus ||
            key == Qt::Key_Asterisk) {
            // The asterisk opens one level only: opening a whole volume would freeze the tree.
            ExpandNode(node);
            event->accept();
            return;
        }
        if ((key == back && node->isExpanded()) || key == Qt::Key_Minus) {
            CollapseNode(node);
            event->accept();
            return;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

void TCustomTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        TTreeNode* node = NodeAt(pos);
        if (node && ExpandButtonRect(node).contains(pos)) {
            if (node->isExpanded())
                CollapseNode(node);
            else
                ExpandNode(node);
            event->accept();
            return;
        }
    }
    QTreeWidget::mousePressEvent(event);
}

void TCustomTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    TTreeNode* node = NodeAt(pos);
    const bool onLabel = event->button() == Qt::LeftButton && node &&
                         !ExpandButtonRect(node).contains(pos) &&
                         state() == QAbstractItemView::NoState;
    QTreeWidget::mouseDoubleClickEvent(event);
    if (!onLabel || state() != QAbstractItemView::NoState)
        return;
    // A double-click handler may have changed the tree: take the node afresh.
    node = NodeAt(pos);
    if (!node)
        return;
    if (node->isExpanded())
        CollapseNode(node);
    else
        ExpandNode(node);
}

QItemSelectionModel::SelectionFlags TCustomTreeView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags flags = QTreeWidget::selectionCommand(index, event);
    // A folder pane keeps its one selection: Ctrl+click does not take it away.
    if (selectionMode() == QAbstractItemView::SingleSelection &&
        (flags & QItemSelectionModel::Deselect))
        return QItemSelectionModel::NoUpdate;
    return flags;
}

} // namespace gui
