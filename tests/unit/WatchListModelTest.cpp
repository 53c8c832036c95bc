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

} // namespace
