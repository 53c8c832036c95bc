#include "core/WatchListModel.h"
#include "platform/RuntimeError.h"

#include <gtest/gtest.h>

namespace {

// A row that is not there is the list control's index error, which callers' error paths know.
TEST(WatchListModel, RowsOutsideTheListRaiseTheIndexError)
{
    WatchListModel list;
    list.append(WatchItem{QStringLiteral("本"), QStringLiteral("u"), QStringLiteral("1"), QStringLiteral("B000000001"),
        QStringLiteral("Check"), 0});
    for (const int row : {-1, 1}) {
        try {
            list.at(row);
            ADD_FAILURE() << row;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ErrNo::IndexOutOfBounds);
        }
        try {
            list.setItem(row, WatchItem{});
            ADD_FAILURE() << row;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ErrNo::IndexOutOfBounds);
        }
    }
    EXPECT_EQ(list.at(0).asin, QStringLiteral("B000000001"));
}

// Two rows may watch one product; a row keeps its identity through edits and when rows above it
// go, and a gone row's identity is never given to another.
TEST(WatchListModel, EachRowKeepsItsOwnIdentity)
{
    const WatchItem product{QStringLiteral("本"), QStringLiteral("u"), QStringLiteral("1"), QStringLiteral("B000000001"),
        QStringLiteral("Check"), 0};
    WatchListModel list;
    list.append({product, product, product});
    const WatchListModel::RowId first = list.idAt(0);
    const WatchListModel::RowId third = list.idAt(2);
    EXPECT_NE(list.idAt(1), first);
    EXPECT_NE(third, list.idAt(1));

    WatchItem bought = product;
    bought.state = 2;
    list.setItem(2, bought);
    list.removeAt(0);
    EXPECT_EQ(list.rowOf(third), 1);
    EXPECT_EQ(list.at(list.rowOf(third)).state, 2);
    EXPECT_EQ(list.rowOf(first), -1);

    list.clear();
    list.append(product);
    EXPECT_EQ(list.rowOf(third), -1);
    EXPECT_NE(list.idAt(0), first);
    EXPECT_NE(list.idAt(0), third);
}

} // namespace
