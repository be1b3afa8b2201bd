// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue the scan fills, held once, and the one Qt item model every view of it reads: the
// confirm page's hidden list shows its four columns, the gallery one item a picture. Each row
// also carries whether it is checked, which the conversion takes as its choice of rows.

#include <QAbstractTableModel>

#include <algorithm>

#include <cstddef>
#include <cstdint>

#include "core/Catalogue.h"

class CatalogueModel final : public QAbstractTableModel, public kvx::Catalogue {
    Q_OBJECT
public:
    enum Column { NameColumn, FnameColumn, PathColumn, TypeColumn, ColumnCount };
    enum Role {
        // The column's text as the bytes it came with (a QByteArray): a name that is not UTF-8
        // survives the trip through the model unchanged.
        BytesRole = Qt::UserRole,
        // The packed file's size as the scan found it (qulonglong).
        FileBytesRole,
    };

    explicit CatalogueModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // kvx::Catalogue: the scan fills the rows through these. Clearing checks every row again.
    void clear() override;
    void append(const kvx::CatalogueRow& row) override;
    std::size_t size() const override { return rows_.rows.size(); }
    kvx::CatalogueRow row(std::size_t index) const override { return rows_.row(index); }
    // The row itself, without a copy.
    const kvx::CatalogueRow& at(std::size_t index) const { return rows_.rows.at(index); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The choice of rows to convert; every row is checked until it is unchecked.
    const kvx::RowSelection& selection() const { return selection_; }
    bool isChecked(std::size_t row) const { return selection_.chosen(row); }
    void setChecked(std::size_t row, bool checked);
    // The same for many rows at once, with one checkedChanged().
    template <typename Rows, typename Decide> void setCheckedWhere(const Rows& rows, Decide decide);
    std::size_t checkedCount() const { return selection_.chosenCount(size()); }
    // The packed files' bytes of the checked rows (all rows: the scan's total).
    uint64_t checkedBytes() const { return checkedBytes_; }

signals:
    // The check of one or more rows changed (not for clear()).
    void checkedChanged();

private:
    // Sets one row's check without telling anyone; true when it changed.
    bool changeCheck(std::size_t row, bool checked);
    void announceChecks(std::size_t first, std::size_t last);

    kvx::VectorCatalogue rows_;
    kvx::RowSelection selection_;
    uint64_t checkedBytes_ = 0;
};

template <typename Rows, typename Decide>
void CatalogueModel::setCheckedWhere(const Rows& rows, Decide decide) {
    std::size_t first = size();
    std::size_t last = 0;
    for (const std::size_t row : rows) {
        if (changeCheck(row, decide(row))) {
            first = std::min(first, row);
            last = std::max(last, row);
        }
    }
    if (first <= last)
        announceChecks(first, last);
}
