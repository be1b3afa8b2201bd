// SPDX-License-Identifier: GPL-3.0-or-later
#include "shlview/TFileView.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QScrollBar>
#include <QTimer>

#include "gui/Text.h"
#include "shell/Folder.h"
#include "shell/ListingScope.h"
#include "shell/StringHash.h"
#include "shlview/ColumnTexts.h"
#include "shlview/FolderAccess.h"
#include "shlview/ItemRecord.h"
#include "shlview/SystemIcons.h"
#include "shlview/TFolderView.h"

namespace shlview {

using gui::TListItem;
using shell::ComPtr;
using shell::HRESULT;
using shell::IShellFolder;
using shell::SHFILEINFO;

std::array<int, 4> SortDirections = {1, 1, 1, 1};

namespace {

constexpr shell::UINT LargeIcons = shell::SHGFI_SYSICONINDEX;                          // 0x4000
constexpr shell::UINT SmallIcons = shell::SHGFI_SYSICONINDEX | shell::SHGFI_SMALLICON; // 0x4001
constexpr shell::UINT IconAndType =
    shell::SHGFI_SYSICONINDEX | shell::SHGFI_TYPENAME | shell::SHGFI_PIDL; // 0x4408
constexpr shell::DWORD ListEverything =
    shell::SHCONTF_FOLDERS | shell::SHCONTF_NONFOLDERS | shell::SHCONTF_INCLUDEHIDDEN; // 0xE0
constexpr shell::ULONG ListAttributes = shell::SFGAO_FOLDER | shell::SFGAO_FILESYSANCESTOR |
                                        shell::SFGAO_LINK | shell::SFGAO_HASPROPSHEET; // 0x30010040
constexpr shell::ULONG Opens = shell::SFGAO_FOLDER | shell::SFGAO_FILESYSANCESTOR;     // 0x30000000
constexpr shell::DWORD SetNameFlags = 0x60;
constexpr int LinkOverlay = 1;

struct ColumnSpec {
    const char* caption;
    int width;
    gui::TAlignment alignment;
};
// Captions in the interface language (translated where they are set).
constexpr ColumnSpec ColumnSpecs[4] = {
    {QT_TRANSLATE_NOOP("TFileView", "名前"), 120, gui::taLeftJustify},
    {QT_TRANSLATE_NOOP("TFileView", "ｻｲｽﾞ"), 60, gui::taRightJustify},
    {QT_TRANSLATE_NOOP("TFileView", "ﾌｧｲﾙの種類"), 120, gui::taLeftJustify},
    {QT_TRANSLATE_NOOP("TFileView", "更新日時"), 120, gui::taLeftJustify},
};

// The mark drawn over a link's icon: the icon theme's, or a small arrow in a box where the theme
// has none (the style's own link icon is a whole page, which says nothing at overlay size).
QIcon LinkEmblem() {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("emblem-symbolic-link"));
    if (!themed.isNull())
        return themed;
    QIcon drawn;
    for (const int size : {8, 16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal line = std::max<qreal>(1.0, size / 12.0);
        painter.setPen(QPen(Qt::black, line));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(line / 2, line / 2, size - line, size - line));
        painter.setPen(QPen(Qt::black, std::max<qreal>(1.0, size / 7.0)));
        painter.drawLine(QPointF(size * 0.28, size * 0.74), QPointF(size * 0.66, size * 0.36));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPolygon(
            QPolygonF({QPointF(size * 0.42, size * 0.2), QPointF(size * 0.8, size * 0.2),
                       QPointF(size * 0.8, size * 0.58)}));
        painter.end();
        drawn.addPixmap(pixmap);
    }
    return drawn;
}

// The type names of a listing, each decoded once and the one QString handed to every row of its
// type (a listing has few types and many items).
class TypeNamesDecodedOnce {
public:
    QString Of(std::string_view text) {
        const auto found = texts_.find(text);
        if (found != texts_.end())
            return found->second;
        const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
        texts_.emplace(std::string(text), decoded);
        return decoded;
    }

private:
    shell::StringMap<QString> texts_;
};

} // namespace

void FileItemDataDelete::operator()(TFileItemData* data) const {
    if (!data)
        return;
    data->RelativeId.reset();
    data->~TFileItemData();
    ShellFree()(data);
}

static_assert(sizeof(TFileItemData) <= 24, "the sort keys take no room of their own");

void TFileItemData::SetFindData(uint64_t size, const shell::FILETIME& lastWrite) {
    sizeKey_ = std::min(size, MaxSizeKey - 1) + 1;
    const uint64_t ticks = uint64_t(lastWrite.dwHighDateTime) << 32 | lastWrite.dwLowDateTime;
    const uint64_t time = std::min(ticks / 10'000'000, MaxTimeKey - 1) + 1;
    timeLow_ = uint32_t(time);
    timeHigh_ = time >> 32;
}

FileItemDataPtr NewFileItemData() {
    void* block = AllocZeroed(sizeof(TFileItemData));
    if (!block)
        return nullptr;
    return FileItemDataPtr(::new (block) TFileItemData());
}

TFileView::TFileView(QWidget* parent)
    : gui::TCustomListView(parent), watch_([this](const auto&) { FolderChanged(); }) {
    OwnRecords<FileItemDataPtr>();
}

TFileView::~TFileView() = default;

TFileItemData* TFileView::ItemData(const TListItem* item) {
    return item ? static_cast<TFileItemData*>(item->Data()) : nullptr;
}

void TFileView::SetMask(const std::vector<std::string>& mask) {
    mask_ = mask;
}

void TFileView::Loaded() {
    gui::TCustomListView::Loaded();
    if (const shell::HIMAGELIST large = CurrentSystemImageList(LargeIcons))
        SetLargeImages(SystemImageListIcons(large), large->iconSize());
    if (const shell::HIMAGELIST small = CurrentSystemImageList(SmallIcons))
        SetSmallImages(SystemImageListIcons(small), small->iconSize());
    SetOverlayImages(
        [emblem = LinkEmblem()](int overlay) { return overlay == LinkOverlay ? emblem : QIcon(); });
    while (Columns().Count() < 4)
        Columns().Add();
    for (int i = 0; i < 4; ++i) {
        gui::TListColumn* column = Columns()[i];
        column->SetCaption(QCoreApplication::translate("TFileView", ColumnSpecs[i].caption));
        column->SetWidth(ColumnSpecs[i].width);
        column->SetAlignment(ColumnSpecs[i].alignment);
    }
}

namespace {

// Whether the record names a file that the shell shows as a folder (a disc image).
bool IsFileFolder(const TFolderItemData& record) {
    if (!record.ParentFolder || !record.RelativeId)
        return false;
    shell::ULONG attributes = shell::SFGAO_FOLDER | shell::SFGAO_STREAM;
    shell::LPCITEMIDLIST id = record.RelativeId.get();
    const shell::ULONG both = shell::SFGAO_FOLDER | shell::SFGAO_STREAM;
    return shell::SUCCEEDED(record.ParentFolder->GetAttributesOf(1, &id, &attributes)) &&
           (attributes & both) == both;
}

} // namespace

void TFileView::ShowFolder(TFolderItemData* record) {
    if (!record || !record->RelativeId || !record->AbsoluteIds)
        return;
    Forget();
    ComPtr<IShellFolder> folder = BindFolder(*record);
    if (!folder) {
        // A file shown as a folder (a disc image) that cannot be opened is a damaged file, not a
        // folder gone: the rows of the folder shown before would pass for its contents, so the
        // list is emptied. Other folders leave the rows, which act on no folder.
        if (IsFileFolder(*record))
            ListFill fill(*this);
        return;
    }
    // Our own copy: the tree may replace the record's lists (a rename) or free the record.
    IdList ids(JoinIdLists(record->AbsoluteIds.get(), nullptr));
    if (!ids)
        return;
    folder_ = std::move(folder);
    folderIds_ = std::move(ids);
    FillList();
}

TFolderView* TFileView::FolderView() const {
    return folderView_;
}

void TFileView::SetFolderView(TFolderView* folderView) {
    folderView_.Set(*this, folderView);
}

void TFileView::ComponentRemoved(QObject* component, gui::TOperation operation) {
    folderView_.Removed(component, operation);
    gui::TCustomListView::ComponentRemoved(component, operation);
}

bool TFileView::Listed(shell::ULONG attributes, const std::string& parsingName) const {
    return (attributes & shell::SFGAO_FOLDER) || MaskAdmits(mask_, parsingName);
}

void TFileView::FillList() {
    if (!folder_ || !folderIds_)
        return;
    // Held for the whole listing, whatever an event handler does to the list meanwhile.
    const ComPtr<IShellFolder> folder = folder_;
    const IdList folderIds(JoinIdLists(folderIds_.get(), nullptr));
    if (!folderIds)
        return;
    FolderItems items(folder, OwnerWindowOf(*this), ListEverything, ListAttributes);
    if (!items.Opened()) {
        // The items that stay are the previous folder's: with no folder held they can no longer
        // be renamed or opened as if they were this folder's.
        Forget();
        if (TFolderView* tree = folderView_)
            if (gui::TTreeNode* selected = tree->Selected())
                tree->SetSelected(selected->Parent());
        return;
    }

    ListFill fill(*this);
    // Watched from before the listing, so that nothing done meanwhile goes unseen; a disc image
    // is not watched (nothing changes in it).
    watch_.Watch(this, folderIds.get());
    const shell::ListingScope listing;
    const QLocale locale;
    const QString dateSeparator = DateSeparatorOf(locale);
    const QString timeSeparator = TimeSeparatorOf(locale);
    // The rows are made apart from the list and go in at once, already in the folder's order:
    // one sort, and no model signal for every text of every row.
    gui::TListRows rows(*this);
    TypeNamesDecodedOnce typeTexts;
    std::vector<FileItemDataPtr> records;
    std::vector<shell::LPCITEMIDLIST> ids;
    for (FolderItem entry; items.Next(entry);) {
        std::string parsingName;
        GetItemDisplayName(folder.get(), entry.Id.get(), shell::SHGDN_FORPARSING, parsingName);
        if (!Listed(entry.Attributes, parsingName))
            continue;
        FileItemDataPtr record = NewFileItemData();
        if (!record)
            continue;

        std::string name;
        GetItemDisplayName(folder.get(), entry.Id.get(), shell::SHGDN_NORMAL, name);
        TListItem* item = rows.Add();

        // The find data as SHGetDataFromIDList gives it, of which the list shows the size and
        // the last change only: the attributes are not asked for.
        shell::WIN32_FIND_DATA found;
        QString sizeText, dateText;
        if (shell::SUCCEEDED(shell::GetFindData(folder.get(), entry.Id.get(),
                                                shell::FindDataFields::SizeAndTimes, found))) {
            dateText = DateColumnText(found.ftLastWriteTime, dateSeparator, timeSeparator);
            sizeText = SizeColumnText(found);
            record->SetFindData(uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow,
                                found.ftLastWriteTime);
        }
        SHFILEINFO info{};
        if (const IdList absolute(JoinIdLists(folderIds.get(), entry.Id.get())); absolute)
            shell::SHGetFileInfo(absolute.get(), 0, &info, sizeof info, IconAndType);
        const std::string_view typeName(info.szTypeName,
                                        strnlen(info.szTypeName, sizeof info.szTypeName));

        item->SetTexts(gui::DisplayText(name), {sizeText, typeTexts.Of(typeName), dateText});
        item->SetImageIndex(info.iIcon);
        if (entry.Attributes & shell::SFGAO_LINK)
            item->SetOverlayIndex(LinkOverlay);
        record->RelativeId = std::move(entry.Id);
        record->Attributes = entry.Attributes;
        ids.push_back(record->RelativeId.get());
        records.push_back(std::move(record));
    }
    items.Close();
    // In CompareListItems' order by column 0: the fill has set its direction to +1.
    const std::vector<std::size_t> order = shell::OrderChildIds(folder.get(), ids);
    for (std::size_t i = 0; i < rows.Count(); ++i)
        rows[i]->SetData(records[i].release());
    // Should the insertion handlers have changed the list or the direction, the whole list is
    // sorted as it stands then.
    if (!rows.InsertInto(order) || SortDirections[0] != 1)
        SortByName();
    sortColumn_ = 0;
    SetSortIndicator(0, SortDirections[0] > 0);
}

void TFileView::Forget() {
    watch_.Unwatch(this);
    folder_.reset();
    folderIds_.reset();
}

std::string TFileView::NameInFolder(const TListItem* item) const {
    std::string name;
    if (const TFileItemData* data = ItemData(item); data && folder_)
        GetItemDisplayName(folder_.get(), data->RelativeId.get(),
                           shell::SHGDN_FORPARSING | shell::SHGDN_INFOLDER, name);
    return name;
}

TFileView::ViewState TFileView::KeptViewState() const {
    ViewState state;
    for (const QTreeWidgetItem* each : selectedItems())
        if (const TListItem* item = AsItem(const_cast<QTreeWidgetItem*>(each)))
            state.selected.push_back(NameInFolder(item));
    state.current = NameInFolder(AsItem(currentItem()));
    state.top = NameInFolder(ItemAt(QPoint(0, 0)));
    state.vertical = verticalScrollBar()->value();
    state.horizontal = horizontalScrollBar()->value();
    return state;
}

void TFileView::RestoreViewState(const ViewState& state) {
    const std::unordered_set<std::string> selected(state.selected.begin(), state.selected.end());
    TListItem* current = nullptr;
    TListItem* top = nullptr;
    QItemSelection selection;
    const bool wanted = !selected.empty() || !state.current.empty() || !state.top.empty();
    for (int i = 0; wanted && i < Items().Count(); ++i) {
        TListItem* item = Items()[i];
        const std::string name = NameInFolder(item);
        if (selected.count(name)) {
            const QModelIndex index = indexFromItem(item, 0);
            selection.select(index, index);
        }
        if (!current && !state.current.empty() && name == state.current)
            current = item;
        if (!top && !state.top.empty() && name == state.top)
            top = item;
    }
    if (current)
        selectionModel()->setCurrentIndex(indexFromItem(current, 0), QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The row that was at the top stays there; gone, the view keeps its place.
    if (top)
        scrollToItem(top, QAbstractItemView::PositionAtTop);
    else
        verticalScrollBar()->setValue(state.vertical);
    horizontalScrollBar()->setValue(state.horizontal);
}

void TFileView::FolderChanged() {
    if (!folder_)
        return;
    // Not under an open editor (its item would go), nor inside a fill or an update: once the
    // list is free again.
    if (fillDepth_ > 0 || Editing() || Items().UpdateCount() > 0) {
        if (!std::exchange(refillWaiting_, true))
            QTimer::singleShot(shell::FolderWatch::QuietMs, this, [this] {
                refillWaiting_ = false;
                FolderChanged();
            });
        return;
    }
    RefreshFolder();
}

bool TFileView::ShowsListingAsItIs() const {
    std::unordered_map<std::string, const TFileItemData*> shown;
    shown.reserve(std::size_t(Items().Count()));
    for (int i = 0; i < Items().Count(); ++i) {
        const TFileItemData* data = ItemData(Items()[i]);
        if (!data || !shown.emplace(NameInFolder(Items()[i]), data).second)
            return false;
    }
    const shell::ListingScope listing;
    FolderItems items(folder_, OwnerWindowOf(*this), ListEverything, ListAttributes);
    if (!items.Opened())
        return false;
    std::size_t seen = 0;
    for (FolderItem entry; items.Next(entry);) {
        std::string name;
        GetItemDisplayName(folder_.get(), entry.Id.get(),
                           shell::SHGDN_FORPARSING | shell::SHGDN_INFOLDER, name);
        std::string parsingName;
        GetItemDisplayName(folder_.get(), entry.Id.get(), shell::SHGDN_FORPARSING, parsingName);
        if (!Listed(entry.Attributes, parsingName))
            continue;
        const auto found = shown.find(name);
        if (found == shown.end() || found->second->Attributes != entry.Attributes)
            return false;
        // The same name, size and time: the row would show the same texts.
        TFileItemData now;
        shell::WIN32_FIND_DATA data;
        if (shell::SUCCEEDED(shell::GetFindData(folder_.get(), entry.Id.get(),
                                                shell::FindDataFields::SizeAndTimes, data)))
            now.SetFindData(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow,
                            data.ftLastWriteTime);
        if (now.SizeKey() != found->second->SizeKey() || now.TimeKey() != found->second->TimeKey())
            return false;
        ++seen;
    }
    return seen == shown.size();
}

void TFileView::RefreshFolder() {
    if (!folder_ || !folderIds_)
        return;
    // A change that leaves every row as it is (the list's own rename, a file read, written with
    // the same size in the same second) is no reason to make the rows again.
    if (ShowsListingAsItIs())
        return;
    // The folder gone under its name: the tree finds out first whether it was renamed (and shows
    // it here again) or removed (and shows its parent).
    if (TFolderView* tree = folderView_) {
        const FolderItems probe(folder_, OwnerWindowOf(*this), ListEverything, ListAttributes);
        if (!probe.Opened()) {
            const IShellFolder* shownBefore = folder_.get();
            tree->RefreshAroundSelection();
            if (folder_.get() != shownBefore)
                return;
        }
    }
    const ViewState state = KeptViewState();
    const std::array<int, 4> directions = SortDirections;
    const int column = sortColumn_;
    const IdList shown(JoinIdLists(folderIds_.get(), nullptr));
    const IShellFolder* before = folder_.get();
    {
        // One change of selection at most, told once the items are back.
        const auto deleting = DeletionsUnderWay();
        FillList();
        if (folder_ && folder_.get() == before) {
            // A refill is no new folder: the order and the directions the user chose stay.
            SortDirections = directions;
            if (column != 0 || directions[0] != 1)
                SortBy(column);
            RestoreViewState(state);
        }
    }
    CheckSelection();
    // Gone (or no longer readable): the tree has shown its parent by now; without one, the list
    // shows the nearest folder above it itself.
    if (!folder_ && !folderView_ && shown)
        ShowFolderAbove(shown.get());
}

void TFileView::ShowFolderAbove(LPCITEMIDLIST ids) {
    std::vector<LPCITEMIDLIST> items;
    for (LPCITEMIDLIST at = ids; at && at->mkid.cb != 0; at = NextItemId(at))
        items.push_back(at);
    const auto* start = reinterpret_cast<const char*>(ids);
    while (!items.empty() && !folder_) {
        // The list up to (not with) its last item.
        const std::size_t bytes = std::size_t(reinterpret_cast<const char*>(items.back()) - start);
        items.pop_back();
        IdList above(static_cast<LPITEMIDLIST>(AllocZeroed(bytes + 2)));
        if (!above)
            return;
        std::memcpy(above.get(), start, bytes);
        ComPtr<IShellFolder> folder;
        if (bytes == 0) {
            folder = DesktopFolder ? ComPtr<IShellFolder>(DesktopFolder) : ComPtr<IShellFolder>();
        } else if (DesktopFolder) {
            void* object = nullptr;
            const HRESULT hr = DesktopFolder->BindToObject(above.get(), nullptr,
                                                           shell::IID::IShellFolder, &object);
            folder.attach(static_cast<IShellFolder*>(object));
            if (shell::FAILED(hr))
                folder.reset();
        }
        if (!folder)
            continue;
        folder_ = std::move(folder);
        folderIds_ = std::move(above);
        FillList();
    }
}

void TFileView::SortByName() {
    if (!folder_)
        return;
    std::vector<const TFileItemData*> records;
    std::vector<shell::LPCITEMIDLIST> ids;
    records.reserve(std::size_t(Items().Count()));
    ids.reserve(std::size_t(Items().Count()));
    for (int i = 0; i < Items().Count(); ++i) {
        if (const TFileItemData* data = ItemData(Items()[i])) {
            records.push_back(data);
            ids.push_back(data->RelativeId.get());
        }
    }
    const std::vector<int> ranks = shell::RankChildIds(folder_.get(), ids);
    std::unordered_map<const TFileItemData*, int> rankOf;
    rankOf.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        rankOf.emplace(records[i], ranks[i]);
    const int direction = SortDirections[0];
    CustomSort([&rankOf, direction](const TListItem* first, const TListItem* second) {
        const TFileItemData* a = ItemData(first);
        const TFileItemData* b = ItemData(second);
        if (!a || !b)
            return 0;
        const int ra = rankOf.at(a), rb = rankOf.at(b);
        return (ra < rb ? -1 : ra > rb ? 1 : 0) * direction;
    });
}

void TFileView::BeginListFill() {
    SortDirections.fill(1);
    ++fillGeneration_;
    if (fillDepth_++ == 0) {
        // The bracket may sit inside the tree's own (a double click opening a folder): the
        // cursor it found comes back at the end.
        savedCursor_ = gui::Screen::GetCursor();
        gui::Screen::SetCursor(gui::crHourGlass);
    }
    Items().BeginUpdate();
    Items().Clear();
    if (fillDepth_ == 1) {
        savedViewStyle_ = ViewStyle();
        SetViewStyle(gui::vsList);
    }
    SetSortType(gui::stNone);
}

void TFileView::EndListFill() {
    if (fillDepth_ == 1)
        SetViewStyle(savedViewStyle_);
    Items().EndUpdate();
    if (fillDepth_ > 0 && --fillDepth_ == 0)
        gui::Screen::SetCursor(savedCursor_);
}

int TFileView::CompareListItems(const TListItem* first, const TListItem* second, int column) const {
    if (!first || !second)
        return 0;
    if (column == 0) {
        const TFileItemData* a = ItemData(first);
        const TFileItemData* b = ItemData(second);
        if (!a || !b || !folder_)
            return 0;
        const HRESULT hr = folder_->CompareIDs(0, a->RelativeId.get(), b->RelativeId.get());
        return shell::SUCCEEDED(hr) ? shell::CompareResultOrder(hr) * SortDirections[0] : 0;
    }
    if (column < 1 || column > 3)
        return 0;
    const int direction = SortDirections[std::size_t(column)];
    if (column == 2) {
        const std::string a = first->SubItem(column - 1).toStdString();
        const std::string b = second->SubItem(column - 1).toStdString();
        return shell::lstrcmpA(a.c_str(), b.c_str()) * direction;
    }
    // The size and the date by their values: as texts "12289KB" came before "2049KB", and a year
    // 1999 ("99/...") after 2005.
    const TFileItemData* a = ItemData(first);
    const TFileItemData* b = ItemData(second);
    const uint64_t ka = a ? (column == 1 ? a->SizeKey() : a->TimeKey()) : 0;
    const uint64_t kb = b ? (column == 1 ? b->SizeKey() : b->TimeKey()) : 0;
    return (ka < kb ? -1 : ka > kb ? 1 : 0) * direction;
}

void TFileView::ColumnClicked(int column) {
    // Without a folder the items are no folder's: their order stays.
    if (!folder_)
        return;
    if (column >= 0 && column <= 3)
        SortDirections[std::size_t(column)] = -SortDirections[std::size_t(column)];
    SortBy(column);
    // OnColumnClick is not fired: the click is the list's own.
}

void TFileView::SortBy(int column) {
    if (column == 0) {
        SortByName();
    } else {
        CustomSort([this, column](const TListItem* first, const TListItem* second) {
            return CompareListItems(first, second, column);
        });
    }
    // A column beyond the fourth orders nothing: the mark stays where the order comes from.
    if (column >= 0 && column <= 3) {
        sortColumn_ = column;
        SetSortIndicator(column, SortDirections[std::size_t(column)] > 0);
    }
}

void TFileView::DoubleClicked() {
    const TFileItemData* data = ItemData(Selected());
    if (data && folder_ && folderIds_) {
        const IdList absolute(JoinIdLists(folderIds_.get(), data->RelativeId.get()));
        if (folderView_ && (data->Attributes & Opens)) {
            // The tree's new selection lists that folder here, which deletes this item and its
            // record: the tree is handed a copy of the id.
            const IdList relative(CopyFirstItemId(data->RelativeId.get()));
            if (relative)
                folderView_->SelectChild(relative.get());
        } else if (isExecute_ && absolute) {
            shell::SHELLEXECUTEINFO info{};
            info.cbSize = sizeof info;
            info.fMask = shell::SEE_MASK_INVOKEIDLIST;
            info.hwnd = OwnerWindowOf(*this);
            info.lpVerb = "Open";
            info.lpParameters = "";
            info.lpDirectory = "";
            info.nShow = shell::SW_SHOWNORMAL;
            info.lpIDList = absolute.get();
            shell::ShellExecuteEx(&info);
        }
    }
    gui::TCustomListView::DoubleClicked();
}

bool TFileView::CanEdit(TListItem* item) {
    // An item with a record is a shell item: without the folder it cannot be renamed.
    if (ItemData(item) && !folder_)
        return false;
    return gui::TCustomListView::CanEdit(item);
}

void TFileView::LabelEdited(TListItem* item, const QString* text) {
    const QString before = item ? item->Caption() : QString();
    gui::TCustomListView::LabelEdited(item, text);
    // A cancelled edit renames nothing (the base showed nothing new either).
    TFileItemData* data = ItemData(item);
    if (!text || !data)
        return;
    // The name confirmed as it was shown: nothing to rename (and a folder's node in the tree
    // keeps its open branch). The shown text is decoded, so handing it to the shell could even
    // rewrite a name whose bytes are not UTF-8.
    if (*text == before) {
        item->SetCaption(before);
        return;
    }
    const ComPtr<IShellFolder> folder = folder_;
    if (!folder || !folderIds_) {
        item->SetCaption(before); // the folder went while the edit was open: nothing renamed
        return;
    }
    // What was typed goes to the shell, whatever an OnEdited handler made of the shown text.
    IdList newId =
        RenameItem(folder.get(), OwnerWindowOf(*this), data->RelativeId.get(), *text, SetNameFlags);
    if (newId) {
        if (TFolderView* tree = folderView_; tree && (data->Attributes & Opens)) {
            const IdList absolute(JoinIdLists(folderIds_.get(), newId.get()));
            const IdList oldId(CopyFirstItemId(data->RelativeId.get()));
            const unsigned generation = fillGeneration_;
            tree->RenameChildNode(oldId.get(), newId.get(), absolute.get());
            // The tree may have moved its selection (a folder it could not list) and so filled
            // this list anew: the item is gone, and the new listing shows the new name.
            if (generation != fillGeneration_)
                return;
        }
        data->RelativeId = std::move(newId);
    }
    std::string name;
    GetItemDisplayName(folder.get(), data->RelativeId.get(), shell::SHGDN_NORMAL, name);
    item->SetCaption(gui::DisplayText(name));
}

void TFileView::ItemDeleted(TListItem* item) {
    FreeItemRecord<FileItemDataPtr>(item);
    gui::TCustomListView::ItemDeleted(item);
}

} // namespace shlview
