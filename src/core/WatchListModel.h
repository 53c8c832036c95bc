#pragma once

#include "core/WatchItem.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <vector>

// The watch list: the one store of its rows, shown by the main window's list view. Columns are
// "商品", "URL", "購入数", "ASIN", "チェック・購入方法"; the state shows as the first column's
// small icon.
class WatchListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, UrlColumn, QuantityColumn, AsinColumn, ModeColumn, ColumnCount };

    explicit WatchListModel(QObject* parent = nullptr);

    // Pictures for states 1 and 2 (the image list); state 0 shows a blank of the same size.
    void setStateIcons(const QIcon& reported, const QIcon& purchased);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::vector<WatchItem>& items() const { return m_items; }
    // The row at a 0-based position; a position outside the list raises run-time error 35600,
    // as the list control does.
    const WatchItem& at(int row) const;
    int count() const { return static_cast<int>(m_items.size()); }

    // A row's identity while the program runs: given when the row is added, kept when it is
    // edited in place, never reused. Unlike its position (which moves when a row above goes) or
    // its content (two rows may watch one product), it always names the same row. Not stored.
    using RowId = quint64;
    // The identity of the row at a 0-based position; error 35600 outside the list.
    RowId idAt(int row) const;
    // The position of the row with this identity; -1 when it is no longer in the list.
    int rowOf(RowId id) const;

    void append(const WatchItem& item);
    void append(const std::vector<WatchItem>& items);
    void setItem(int row, const WatchItem& item);
    void removeAt(int row);
    void clear();

    static QString caption(int column);

private:
    std::vector<WatchItem> m_items;
    std::vector<RowId> m_ids; // parallel to m_items
    RowId m_nextId = 1;
    std::array<QIcon, 2> m_stateIcons;
    QIcon m_blankIcon;
};
