// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The gallery of the catalogue, opened from the confirm page: every picture the search found as
// a thumbnail with its name and pixel size, in catalogue order, narrowed by a filter on the
// name or folder; a check box on each picks it for the conversion (all are checked at first).
// Double-click or Enter opens the picture in the viewer.

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <string>
#include <vector>

#include "CatalogueModel.h"
#include "Thumbnails.h"

class TPictureViewer;

// The catalogue as the gallery shows it: the rows whose name, file name or folder holds the
// filter text (in either case), in catalogue order; each item's tooltip and description for a
// screen reader tell its folder and pixel size, or why it cannot be shown.
class GalleryFilter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    GalleryFilter(CatalogueModel& catalogue, ThumbnailCache& thumbnails, QObject* parent);
    void setText(const QString& text);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The catalogue rows shown, in order.
    std::vector<std::size_t> shownRows() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    CatalogueModel& catalogue_;
    ThumbnailCache& thumbnails_;
    QString text_;
};

// One gallery item: the thumbnail (or the broken-picture mark), a check box on its corner, the
// name and the pixel size below. A click on the box or the space bar toggles the check (of every
// selected item, when the current one is among them).
class GalleryDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kThumbnail = 96;

    GalleryDelegate(ThumbnailCache& thumbnails, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Where an item's check box is drawn.
    static QRect CheckRect(const QRect& item);

    // The catalogue rows painted since the last call, and whether any lacked its thumbnail.
    std::vector<std::size_t> takePainted(bool& missing);

signals:
    void painted();

private:
    ThumbnailCache& thumbnails_;
    mutable std::vector<std::size_t> painted_;
    mutable bool missing_ = false;
};

class TGalleryForm final : public QWidget {
    Q_OBJECT
public:
    // A window over catalogue, whose files lie below sourceFolder; modal to its parent, gone when
    // closed.
    TGalleryForm(CatalogueModel& catalogue, const std::string& sourceFolder,
                 QWidget* parent = nullptr);
    ~TGalleryForm() override;

    QLabel LabelFilter;
    QLineEdit EditFilter;
    QListView ListGallery;
    QPushButton BtnAll;
    QPushButton BtnNone;
    QPushButton BtnInvert;
    QLabel LabelCount;
    QPushButton BtnClose;

    ThumbnailCache& thumbnails() { return thumbnails_; }
    GalleryFilter& shown() { return filter_; }
    // The viewer opened last, while it is open.
    TPictureViewer* viewer() const;
    // Opens the viewer on the gallery item at row of the shown items.
    void OpenViewer(int shownRow);

private:
    void showCount();
    void checkShown(int how); // 1 all, 0 none, -1 invert
    void askForThumbnails();

    CatalogueModel& catalogue_;
    std::string sourceFolder_;
    ThumbnailCache thumbnails_;
    GalleryFilter filter_;
    GalleryDelegate delegate_;
    QTimer askTimer_;
    QPointer<QWidget> viewer_; // a TPictureViewer
};
