/*
 * Table model for the watch list. It keeps two vectors in step: the items and a row id for each
 * item. Ids come from a counter that only increases, so a RowId keeps naming its row while other
 * rows are inserted or removed, and finds no row once that row is gone. Every change that adds or
 * removes rows sits between the matching begin/end calls, so attached views stay in step.
 * setStateIcons supplies the pictures shown in the name column.
 */
#include "core/WatchListModel.h"

#include "platform/RuntimeError.h"

#include <QPixmap>

WatchListModel::WatchListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void WatchListModel::setStateIcons(const QIcon& reported, const QIcon& purchased)
{
    m_stateIcons = {reported, purchased};
    // Rows without a state picture keep its room, so every name starts at the same x.
    QPixmap blank(reported.availableSizes().value(0, QSize(16, 16)));
    blank.fill(Qt::transparent);
    m_blankIcon = QIcon(blank);
    if (!m_items.empty()) {
        Q_EMIT dataChanged(index(0, NameColumn), index(count() - 1, NameColumn), {Qt::DecorationRole});
    }
}

int WatchListModel::rowCount(const QModelIndex& parent) const
{
    // The model is a flat table: a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

int WatchListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString WatchListModel::caption(int column)
{
    switch (column) {
    case NameColumn:
        return QStringLiteral("商品");
    case UrlColumn:
        return QStringLiteral("URL");
    case QuantityColumn:
        return QStringLiteral("購入数");
    case AsinColumn:
        return QStringLiteral("ASIN");
    case ModeColumn:
        return QStringLiteral("チェック・購入方法");
    default:
        return {};
    }
}

QVariant WatchListModel::data(const QModelIndex& index, int role) const
{
    // A stale index from a view that has not caught up yet returns nothing, instead of reaching
    // at(), which throws.
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const WatchItem& item = at(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case NameColumn:
            return item.name;
        case UrlColumn:
            return item.url;
        case QuantityColumn:
            return item.quantity;
        case AsinColumn:
            return item.asin;
        case ModeColumn:
            return item.mode;
        default:
            return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == NameColumn) {
        // State 1 shows m_stateIcons[0] and state 2 shows m_stateIcons[1]. Any other state gets
        // the blank picture, or no picture before setStateIcons has been called.
        if (item.state == 1 || item.state == 2) {
            return m_stateIcons.at(static_cast<size_t>(item.state - 1));
        }
        if (!m_blankIcon.isNull()) {
            return m_blankIcon;
        }
    }
    return {};
}

QVariant WatchListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return caption(section);
    }
    return {};
}

void WatchListModel::append(const WatchItem& item)
{
    beginInsertRows({}, count(), count());
    m_items.push_back(item);
    // rowOf depends on every id being unique, which the ever-increasing counter gives.
    m_ids.push_back(m_nextId++);
    endInsertRows();
}

void WatchListModel::append(const std::vector<WatchItem>& items)
{
    if (items.empty()) {
        return;
    }
    // Example: with 3 rows, appending 2 items announces rows 3 to 4.
    beginInsertRows({}, count(), count() + static_cast<int>(items.size()) - 1);
    m_items.insert(m_items.end(), items.begin(), items.end());
    for (size_t i = 0; i < items.size(); ++i) {
        m_ids.push_back(m_nextId++);
    }
    endInsertRows();
}

const WatchItem& WatchListModel::at(int row) const
{
    if (row < 0 || row >= count()) {
        throw RuntimeError(ErrNo::IndexOutOfBounds);
    }
    return m_items[static_cast<size_t>(row)];
}

WatchListModel::RowId WatchListModel::idAt(int row) const
{
    if (row < 0 || row >= count()) {
        throw RuntimeError(ErrNo::IndexOutOfBounds);
    }
    return m_ids[static_cast<size_t>(row)];
}

int WatchListModel::rowOf(RowId id) const
{
    // Linear search; -1 means the row was removed or the list was cleared.
    for (size_t i = 0; i < m_ids.size(); ++i) {
        if (m_ids[i] == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void WatchListModel::setItem(int row, const WatchItem& item)
{
    if (row < 0 || row >= count()) {
        throw RuntimeError(ErrNo::IndexOutOfBounds);
    }
    m_items[static_cast<size_t>(row)] = item;
    // The row keeps its id; all columns are reported as changed, with no roles named, so the state
    // picture refreshes as well.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void WatchListModel::removeAt(int row)
{
    beginRemoveRows({}, row, row);
    // The item and its id are removed together; later rows move up one position but keep their
    // ids.
    m_items.erase(m_items.begin() + row);
    m_ids.erase(m_ids.begin() + row);
    endRemoveRows();
}

void WatchListModel::clear()
{
    // The id counter is not reset, so an id kept from before the clear matches none of the rows
    // added afterwards.
    beginResetModel();
    m_items.clear();
    m_ids.clear();
    endResetModel();
}
