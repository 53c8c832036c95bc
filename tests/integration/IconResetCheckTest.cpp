#include "core/AppVersion.h"
#include "support/CheckFixture.h"

#include <QAction>
#include <QMenu>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// A bought product set back to "not reported" from the list's menu is checked, and ordered,
// again: the scheduler, idle while every row was final, counts again.
TEST(IconReset, ABoughtRowIsCheckedAndOrderedAgain)
{
    CheckFixture f;
    f.set(Keys::ConfigAuto, QStringLiteral("1"));
    MainWindow& form
        = f.start({CheckFixture::item(QStringLiteral("本"), QStringLiteral("B000000001"), QStringLiteral("Buy"), 2)});
    f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
    form.state().IntervalSec = 2;
    const QString idle = QStringLiteral("Tolvaren -") + appVersionText();
    form.Timer1_Timer();
    ASSERT_EQ(f.title(), idle) << "every row final";

    const QString listPath = f.folder + QStringLiteral("/list.txt");
    const QByteArray saved = readFile(listPath);
    form.listView()->selectionModel()->select(
        form.listView()->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.dialogs.answer(MsgResult::Yes);
    form.listMenu()->findChild<QAction*>(QStringLiteral("mnuIconChangeToNone"))->trigger();
    EXPECT_EQ(f.icons(), std::vector<int>{0});
    EXPECT_EQ(readFile(listPath), saved) << "the change waits for the next save";

    form.Timer1_Timer();
    EXPECT_EQ(f.title(), idle + QStringLiteral(" - 1"));
    form.Timer1_Timer(); // the pass
    EXPECT_EQ(f.queried(), QStringList{QStringLiteral("B000000001")});
    EXPECT_EQ(f.purchase.calls.size(), 1u);
    EXPECT_EQ(f.icons(), std::vector<int>{2});
}

} // namespace
