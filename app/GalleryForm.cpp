// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "PictureViewer.h"
#include "core/TextRules.h"
#include "gui/Text.h"

namespace {

// Shows the catalogue as a grid of thumbnails with check boxes, narrowed by a filter text, and
// opens a viewer on the activated picture. Catalogue rows reach the list through GalleryFilter,
// and GalleryDelegate paints them with what the shared thumbnail cache holds. Painting drives the
// loading: the delegate notes the painted rows, a timer collects them, and askForThumbnails()
// requests them and their neighbours; a finished thumbnail makes the filter report its item as
// changed. Cache and catalogue count in catalogue rows, the list in shown rows, so each crossing
// needs a mapping.
constexpr int kCellWidth = GalleryDelegate::kThumbnail + 28;
constexpr int kTextLine = 15;
// The 10 covers the 4 pixels above the thumbnail, the gap below it and a small rest. For a
// thumbnail of height T the text starts at T + 7 and its two lines end at T + 37, inside a cell of
// T + 40.
constexpr int kCellHeight = GalleryDelegate::kThumbnail + 10 + 2 * kTextLine;
// Held thumbnails at most: about 37 KB each at their largest, some 75 MB in all, many screens'
// worth, whatever the size of the catalogue.
constexpr std::size_t kHeldThumbnails = 2000;

// A size with a negative side, such as a default QSize, is not valid and gives an empty text,
// which callers show as nothing.
QString PixelText(QSize pixels) {
    return pixels.isValid() ? QStringLiteral("%1 × %2").arg(pixels.width()).arg(pixels.height())
                            : QString();
}

// An index of the filter is mapped back to its catalogue row; an index of any other model is taken
// to carry that row already. The thumbnail cache must be asked with this number, as a shown row
// changes with the filter text.
std::size_t SourceRow(const QModelIndex& index) {
    const auto* filter = qobject_cast<const QSortFilterProxyModel*>(index.model());
    return std::size_t(filter ? filter->mapToSource(index).row() : index.row());
}

// A broken picture: a torn sheet.
void PaintBroken(QPainter& painter, const QRect& box, const QPalette& palette) {
    // Leaves a fifth of the width free on either side and a sixth of the height above and below: a
    // box of 100 by 120 gives a sheet of 60 by 80.
    const QRect sheet =
        box.adjusted(box.width() / 5, box.height() / 6, -box.width() / 5, -box.height() / 6);
    // Antialiasing and the brush set here would otherwise carry over into the rest of the
    // delegate's painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Mid), 2));
    painter.setBrush(palette.color(QPalette::Base));
    // The upper part of the sheet, with a zigzag for its lower edge: from 6 pixels above the
    // middle on the right to 6 below it on the left.
    QPainterPath tear;
    tear.moveTo(sheet.topLeft());
    tear.lineTo(sheet.topRight());
    tear.lineTo(sheet.right(), sheet.center().y() - 6);
    tear.lineTo(sheet.center().x() + 8, sheet.center().y() + 4);
    tear.lineTo(sheet.center().x() - 6, sheet.center().y() - 4);
    tear.lineTo(sheet.left(), sheet.center().y() + 6);
    tear.closeSubpath();
    painter.drawPath(tear);
    painter.setPen(QPen(QColor(200, 40, 40), 3));
    // The cross is centred a quarter of the sheet's height below the middle, in the part the torn
    // outline leaves empty.
    const QPoint c = sheet.center() + QPoint(0, sheet.height() / 4);
    painter.drawLine(c + QPoint(-9, -9), c + QPoint(9, 9));
    painter.drawLine(c + QPoint(-9, 9), c + QPoint(9, -9));
    painter.restore();
}

} // namespace

GalleryFilter::GalleryFilter(CatalogueModel& catalogue, ThumbnailCache& thumbnails, QObject* parent)
    : QSortFilterProxyModel(parent), catalogue_(catalogue), thumbnails_(thumbnails) {
    // A changed check arrives as changed data, but the filter depends on name and path alone, so
    // rows need not be filtered again for it. setText() asks for that itself.
    setDynamicSortFilter(false);
    setSourceModel(&catalogue_);
    connect(&thumbnails_, &ThumbnailCache::made, this, [this](std::size_t row) {
        // The cache names a catalogue row. One that the filter hides maps to an invalid index and
        // needs no repaint.
        const QModelIndex shown = mapFromSource(catalogue_.index(int(row), 0));
        if (shown.isValid())
            emit dataChanged(shown, shown, {Qt::DecorationRole, Qt::ToolTipRole});
    });
}

void GalleryFilter::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    invalidateFilter();
}

bool GalleryFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (text_.isEmpty())
        return true;
    const kvx::CatalogueRow& row = catalogue_.at(std::size_t(sourceRow));
    // The two texts are searched one by one, so a filter text cannot match across them: with path
    // "DATA/" and fname "A.KVX", "data" finds the row and "DATA/A" does not.
    for (const std::string* text : {&row.fname, &row.path})
        if (gui::DisplayText(*text).contains(text_, Qt::CaseInsensitive))
            return true;
    return false;
}

QVariant GalleryFilter::data(const QModelIndex& index, int role) const {
    // The two roles answered here need the thumbnail cache, which the catalogue does not know; all
    // others pass through to it.
    if (role != Qt::ToolTipRole && role != Qt::AccessibleDescriptionRole)
        return QSortFilterProxyModel::data(index, role);
    const std::size_t row = SourceRow(index);
    // For a broken picture the reason takes the place of the path and the size.
    if (thumbnails_.state(row) == ThumbnailCache::State::Broken)
        return thumbnails_.failure(row);
    const kvx::CatalogueRow& entry = catalogue_.at(row);
    QString text = gui::DisplayText(entry.path + entry.fname);
    const QString pixels = PixelText(thumbnails_.pixels(row));
    if (!pixels.isEmpty())
        text += QStringLiteral(", ") + pixels;
    return text;
}

// Gives catalogue rows in the order shown: when the filter leaves catalogue rows 2 and 5, the
// result is {2, 5}, not {0, 1}.
std::vector<std::size_t> GalleryFilter::shownRows() const {
    std::vector<std::size_t> rows;
    const int count = rowCount();
    rows.reserve(std::size_t(count));
    for (int row = 0; row < count; ++row)
        rows.push_back(std::size_t(mapToSource(index(row, 0)).row()));
    return rows;
}

GalleryDelegate::GalleryDelegate(ThumbnailCache& thumbnails, QObject* parent)
    : QStyledItemDelegate(parent), thumbnails_(thumbnails) {}

// Both paint() and editorEvent() take the box from here, so the area that reacts to the mouse
// stays where the box is drawn.
QRect GalleryDelegate::CheckRect(const QRect& item) {
    return QRect(item.left() + 4, item.top() + 4, 18, 18);
}

void GalleryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const std::size_t row = SourceRow(index);
    const QRect item = option.rect;
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    if (selected)
        painter->fillRect(item.adjusted(1, 1, -1, -1), palette.color(QPalette::Highlight));
    const QRect box(item.left() + (item.width() - kThumbnail) / 2, item.top() + 4, kThumbnail,
                    kThumbnail);
    // Noted whether or not the thumbnail is there, since askForThumbnails() works out the visible
    // range from all painted rows.
    painted_.push_back(row);
    if (const QImage* image = thumbnails_.thumbnail(row)) {
        // A thumbnail may be smaller than its box, as a wide or tall picture is; it is centred,
        // not stretched.
        const QSize size = image->size();
        const QPoint at(box.left() + (box.width() - size.width()) / 2,
                        box.top() + (box.height() - size.height()) / 2);
        painter->drawImage(at, *image);
    } else if (thumbnails_.state(row) == ThumbnailCache::State::Broken) {
        PaintBroken(*painter, box, palette);
    } else {
        // Records that a painted picture has neither a thumbnail nor a failure. askForThumbnails()
        // then sends its request even if no row's state reads Unknown.
        missing_ = true;
        painter->setPen(palette.color(QPalette::Midlight));
        painter->drawRect(box.adjusted(8, 8, -9, -9));
    }

    // The check box, as the style draws an item view's.
    QStyleOptionViewItem check(option);
    check.rect = CheckRect(item);
    // The focus is drawn around the whole cell at the end, so the style must not draw it on the
    // box too.
    check.state &= ~QStyle::State_HasFocus;
    check.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                         : QStyle::State_Off;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The box covers pixels 4 to 21 of the cell and the thumbnail's area starts at 14 in a cell of
    // normal width, so they can overlap. The plain ground keeps the box readable on a picture.
    painter->fillRect(check.rect.adjusted(-1, -1, 1, 1), palette.color(QPalette::Base));
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);

    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect nameLine(item.left() + 2, box.bottom() + 4, item.width() - 4, kTextLine);
    const QString name = index.data(Qt::DisplayRole).toString();
    // Cutting in the middle keeps both the start of a long name and its ending visible.
    painter->drawText(nameLine, Qt::AlignHCenter | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(name, Qt::ElideMiddle, nameLine.width()));
    const QRect sizeLine = nameLine.translated(0, kTextLine);
    painter->drawText(sizeLine, Qt::AlignHCenter | Qt::AlignVCenter,
                      PixelText(thumbnails_.pixels(row)));
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, hence -2
        // here where the filled highlight has -1.
        painter->drawRect(item.adjusted(1, 1, -2, -2));
    }
    painter->restore();
    // paint() is const and the signal is not, hence the cast. It comes once for each item painted;
    // the form's timer gathers them.
    emit const_cast<GalleryDelegate*>(this)->painted();
}

QSize GalleryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(kCellWidth, kCellHeight);
}

bool GalleryDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto toggle = [&] {
        // The new state comes from the item the event is on and is set on all targets. If that
        // item is checked and two other selected ones are not, all three end unchecked.
        const bool checked = index.data(Qt::CheckStateRole).toInt() != Qt::Checked;
        // The space bar on one of several selected items sets them all alike.
        auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
        QModelIndexList targets;
        // A mouse click skips this and changes its own item alone, even within a selection.
        if (event->type() == QEvent::KeyPress && view && view->selectionModel() &&
            view->selectionModel()->isSelected(index))
            targets = view->selectionModel()->selectedIndexes();
        if (targets.isEmpty())
            targets = {index};
        for (const QModelIndex& target : targets)
            model->setData(target, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        return true;
    };
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The margin of 2 pixels on each side makes the 18-pixel box a target of 22.
        if (mouse->button() == Qt::LeftButton &&
            CheckRect(option.rect).adjusted(-2, -2, 2, 2).contains(mouse->position().toPoint()))
            return toggle();
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A double click on the box toggles twice, and opens nothing.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A single press is not consumed, so the view still selects the item; the check changes on
        // release.
        return CheckRect(option.rect)
                   .adjusted(-2, -2, 2, 2)
                   .contains(mouse->position().toPoint()) &&
               event->type() == QEvent::MouseButtonDblClick;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Select)
            return toggle();
        return false;
    }
    default:
        return false;
    }
}

bool GalleryDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip) {
        QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Hands over the noted rows and starts afresh, flag included, so each call covers what was painted
// since the last one. A row painted twice is in the list twice.
std::vector<std::size_t> GalleryDelegate::takePainted(bool& missing) {
    missing = missing_;
    missing_ = false;
    std::vector<std::size_t> rows;
    rows.swap(painted_);
    return rows;
}

TGalleryForm::TGalleryForm(CatalogueModel& catalogue, const std::string& sourceFolder,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), catalogue_(catalogue), sourceFolder_(sourceFolder),
      thumbnails_(catalogue, sourceFolder,
                  QSize(GalleryDelegate::kThumbnail, GalleryDelegate::kThumbnail), kHeldThumbnails),
      filter_(catalogue, thumbnails_, this), delegate_(thumbnails_, this) {
    setObjectName(QStringLiteral("Gallery"));
    // Closing deletes the form, so it must be created with new, and a plain pointer to it must not
    // be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("画像一覧"));
    resize(720, 520);

    LabelFilter.setObjectName(QStringLiteral("LabelFilter"));
    LabelFilter.setText(tr("絞り込み(&F):"));
    LabelFilter.setBuddy(&EditFilter);
    EditFilter.setObjectName(QStringLiteral("EditFilter"));
    EditFilter.setPlaceholderText(tr("名前またはフォルダー"));
    EditFilter.setAccessibleName(tr("名前またはフォルダーで絞り込み"));
    EditFilter.setClearButtonEnabled(true);

    ListGallery.setObjectName(QStringLiteral("ListGallery"));
    ListGallery.setAccessibleName(tr("画像"));
    // List mode with a left-to-right flow and wrapping gives a grid whose items stay in place;
    // icon mode would by default let the user drag them about.
    ListGallery.setViewMode(QListView::ListMode);
    ListGallery.setFlow(QListView::LeftToRight);
    ListGallery.setWrapping(true);
    ListGallery.setResizeMode(QListView::Adjust);
    ListGallery.setUniformItemSizes(true);
    ListGallery.setGridSize(QSize(kCellWidth, kCellHeight));
    ListGallery.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No editor is ever opened. Mouse and key events still reach the delegate's editorEvent(),
    // which changes the checks.
    ListGallery.setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListGallery.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ListGallery.verticalScrollBar()->setSingleStep(kCellHeight / 3);
    ListGallery.setMouseTracking(false);
    ListGallery.setItemDelegate(&delegate_);
    ListGallery.setModel(&filter_);

    BtnAll.setObjectName(QStringLiteral("BtnAll"));
    BtnAll.setText(tr("すべて選択(&A)"));
    BtnNone.setObjectName(QStringLiteral("BtnNone"));
    BtnNone.setText(tr("すべて解除(&N)"));
    BtnInvert.setObjectName(QStringLiteral("BtnInvert"));
    BtnInvert.setText(tr("選択を反転(&I)"));
    LabelCount.setObjectName(QStringLiteral("LabelCount"));
    BtnClose.setObjectName(QStringLiteral("BtnClose"));
    BtnClose.setText(tr("閉じる"));

    auto* top = new QHBoxLayout;
    top->addWidget(&LabelFilter);
    top->addWidget(&EditFilter, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(&BtnAll);
    bottom->addWidget(&BtnNone);
    bottom->addWidget(&BtnInvert);
    bottom->addWidget(&LabelCount, 1);
    bottom->addWidget(&BtnClose);
    // The layout makes the widgets children of the form, yet they are its members. They are
    // destroyed before QWidget's destructor deletes the remaining children, so none is deleted
    // twice.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(&ListGallery, 1);
    layout->addLayout(bottom);
    setTabOrder(&EditFilter, &ListGallery);
    setTabOrder(&ListGallery, &BtnAll);
    setTabOrder(&BtnAll, &BtnNone);
    setTabOrder(&BtnNone, &BtnInvert);
    setTabOrder(&BtnInvert, &BtnClose);

    connect(&EditFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.setText(text);
        showCount();
    });
    connect(&BtnAll, &QPushButton::clicked, this, [this] { checkShown(1); });
    connect(&BtnNone, &QPushButton::clicked, this, [this] { checkShown(0); });
    connect(&BtnInvert, &QPushButton::clicked, this, [this] { checkShown(-1); });
    connect(&BtnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(&catalogue_, &CatalogueModel::checkedChanged, this, [this] { showCount(); });
    // Thumbnails are kept by row number, and after a reset the same number may mean another
    // picture. Clearing the catalogue sends no checkedChanged(), so the count is refreshed here as
    // well.
    connect(&catalogue_, &QAbstractItemModel::modelReset, this, [this] {
        thumbnails_.reset();
        showCount();
    });
    connect(&ListGallery, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { OpenViewer(index.row()); });
    // What was painted is asked for once the frame is done, nearest to the view's middle first.
    askTimer_.setSingleShot(true);
    askTimer_.setInterval(0);
    connect(&askTimer_, &QTimer::timeout, this, [this] { askForThumbnails(); });
    // The first item painted starts the timer and the others find it active, so one frame leads to
    // one request.
    connect(&delegate_, &GalleryDelegate::painted, &askTimer_, [this] {
        if (!askTimer_.isActive())
            askTimer_.start();
    });
    showCount();
    if (filter_.rowCount() > 0)
        ListGallery.setCurrentIndex(filter_.index(0, 0));
    ListGallery.setFocus();
}

TGalleryForm::~TGalleryForm() = default;

// Counts over the whole catalogue, not just the shown rows, so checked pictures that the filter
// hides are included.
void TGalleryForm::showCount() {
    LabelCount.setText(
        tr("%1 / %2 枚を選択（%3）")
            .arg(catalogue_.checkedCount())
            .arg(catalogue_.size())
            .arg(QString::fromStdString(kvx::SizeText(int64_t(catalogue_.checkedBytes())))));
    LabelCount.setAccessibleName(LabelCount.text());
}

// A positive how checks, 0 unchecks and a negative one inverts. It acts on the rows the filter
// shows; hidden ones keep their check.
void TGalleryForm::checkShown(int how) {
    const std::vector<std::size_t> rows = filter_.shownRows();
    catalogue_.setCheckedWhere(rows, [this, how](std::size_t row) {
        // setCheckedWhere() asks this before it changes the row, so inverting reads the old state:
        // checked, unchecked becomes unchecked, checked.
        return how < 0 ? !catalogue_.isChecked(row) : how > 0;
    });
}

void TGalleryForm::askForThumbnails() {
    bool missing = false;
    std::vector<std::size_t> painted = delegate_.takePainted(missing);
    if (painted.empty())
        return;
    // The items shown, nearest to the middle of the view first, then a screen's worth after and
    // before them, so that scrolling on finds the next ones made.
    const std::set<std::size_t> unique(painted.begin(), painted.end());
    std::vector<std::size_t> shown(unique.begin(), unique.end());
    // The filter never sorts, so the lowest catalogue row is also the first one shown. A row
    // filtered out since it was painted maps to -1.
    const int first = filter_.mapFromSource(catalogue_.index(int(shown.front()), 0)).row();
    const int last = filter_.mapFromSource(catalogue_.index(int(shown.back()), 0)).row();
    // Kept as a fraction so that an even number of rows has a true middle. Rows 4 to 7 give 5.5,
    // and the stable sort leaves the lower of two equally near rows first: 5, 6, 4, 7.
    const double middle = (first + last) / 2.0;
    std::vector<int> order;
    for (int row = first; row <= last; ++row)
        order.push_back(row);
    std::stable_sort(order.begin(), order.end(), [middle](int a, int b) {
        return std::abs(a - middle) < std::abs(b - middle);
    });
    const int screen = last - first + 1;
    // Alternates between the row after and the row before: with rows 4 to 7 on show this adds 8,
    // 3, 9, 2, 10, 1, 11, 0.
    for (int step = 1; step <= screen; ++step) {
        order.push_back(last + step);
        order.push_back(first - step);
    }
    std::vector<std::size_t> rows;
    rows.reserve(order.size());
    // The neighbours can run past either end of the list, and these rows are dropped before the
    // rest are mapped back to catalogue rows.
    const int count = filter_.rowCount();
    for (const int row : order)
        if (row >= 0 && row < count)
            rows.push_back(std::size_t(filter_.mapToSource(filter_.index(row, 0)).row()));
    // A finished thumbnail causes a repaint, which leads back here. Once nothing painted is
    // missing and every row in reach has a known state, no further request goes out.
    if (!missing && std::all_of(rows.begin(), rows.end(), [this](std::size_t row) {
            return thumbnails_.state(row) != ThumbnailCache::State::Unknown;
        }))
        return;
    thumbnails_.want(rows);
}

// The cast is unchecked, so viewer_ must hold nothing but what OpenViewer() puts there.
TPictureViewer* TGalleryForm::viewer() const {
    return static_cast<TPictureViewer*>(viewer_.data());
}

// Takes a shown row, not a catalogue row; one outside the list gives an invalid index and nothing
// opens.
void TGalleryForm::OpenViewer(int shownRow) {
    const QModelIndex index = filter_.index(shownRow, 0);
    if (!index.isValid())
        return;
    const kvx::CatalogueRow& row = catalogue_.at(std::size_t(filter_.mapToSource(index).row()));
    auto* viewer = new TPictureViewer(row, sourceFolder_, this);
    viewer_ = viewer;
    // Must come before show(), as changing the modality of a visible window has no effect.
    viewer->setWindowModality(Qt::WindowModal);
    viewer->show();
}
