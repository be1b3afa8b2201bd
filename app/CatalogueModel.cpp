// SPDX-License-Identifier: GPL-3.0-or-later
#include "CatalogueModel.h"

#include <QByteArray>

#include "gui/Text.h"

namespace {

// Holds the scanned rows, their checks and the byte total of the checked rows in step, and serves
// them to Qt views. Rows come in one at a time through append() and go together through clear(),
// both inside Qt's begin and end calls so that attached views and proxies can follow. A check
// changes in changeCheck(), which also adjusts the total; announceChecks() then tells the views,
// so a change of many rows can be announced once.
const std::string& ColumnText(const kvx::CatalogueRow& row, int column) {
    switch (column) {
    case CatalogueModel::NameColumn:
        return row.name;
    case CatalogueModel::FnameColumn:
        return row.fname;
    case CatalogueModel::PathColumn:
        return row.path;
    default:
        return row.type;
    }
}

} // namespace

void CatalogueModel::clear() {
    beginResetModel();
    rows_.clear();
    selection_.resize(0);
    checkedBytes_ = 0;
    endResetModel();
}

void CatalogueModel::append(const kvx::CatalogueRow& row) {
    // The count before the append is the index the new row takes. Qt must hear it before rows_
    // grows.
    const int at = rowCount();
    beginInsertRows(QModelIndex(), at, at);
    rows_.append(row);
    checkedBytes_ += row.bytes; // a new row is checked
    endInsertRows();
}

int CatalogueModel::rowCount(const QModelIndex& parent) const {
    // A table's items have no children, so a valid parent counts 0 rows.
    return parent.isValid() ? 0 : int(rows_.rows.size());
}

int CatalogueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CatalogueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || std::size_t(index.row()) >= size())
        return {};
    const kvx::CatalogueRow& row = rows_.rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return gui::DisplayText(ColumnText(row, index.column()));
    case BytesRole: {
        const std::string& text = ColumnText(row, index.column());
        // This constructor copies the bytes, so the value does not depend on the row staying in
        // memory.
        return QByteArray(text.data(), qsizetype(text.size()));
    }
    case FileBytesRole:
        return qulonglong(row.bytes);
    case Qt::CheckStateRole:
        if (index.column() == NameColumn)
            return isChecked(std::size_t(index.row())) ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool CatalogueModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != NameColumn)
        return false;
    setChecked(std::size_t(index.row()), value.toInt() == Qt::Checked);
    return true;
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const names[] = {"name", "fname", "path", "type"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return QString::fromLatin1(names[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CatalogueModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == NameColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

void CatalogueModel::setChecked(std::size_t row, bool checked) {
    if (changeCheck(row, checked))
        announceChecks(row, row);
}

bool CatalogueModel::changeCheck(std::size_t row, bool checked) {
    // An unchanged check must stop here, or the row's bytes would be counted twice. With rows of
    // 10 and 20 bytes the total is 30; unchecking the second gives 10, and unchecking it again
    // leaves 10.
    if (row >= size() || selection_.chosen(row) == checked)
        return false;
    selection_.set(row, checked);
    const uint64_t bytes = rows_.rows[row].bytes;
    checkedBytes_ = checked ? checkedBytes_ + bytes : checkedBytes_ - bytes;
    return true;
}

void CatalogueModel::announceChecks(std::size_t first, std::size_t last) {
    // One range covers all rows from first to last, so it may include rows whose check stayed as
    // it was.
    emit dataChanged(index(int(first), NameColumn), index(int(last), NameColumn),
                     {Qt::CheckStateRole});
    emit checkedChanged();
}
