/*
 * Carries out the list menu commands on the shared WatchListModel. Each command runs inside
 * guarded(). A RuntimeError, whether from checkRow or a file operation, ends only that command and
 * is shown with the common report under the command's name. Selected rows arrive unsorted and
 * possibly repeated, so sorted() puts them in order first. Edits go through the model, which
 * updates the view, and are written to list.txt by WatchListStore::ListSave where a command saves.
 */
#include "core/ListCommands.h"

#include "core/ErrorReport.h"
#include "core/MakerSite.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "core/VbConvert.h"
#include "core/WatchListModel.h"
#include "core/WatchListStore.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QFile>

#include <algorithm>
#include <optional>

namespace {

// Sorts and drops duplicates: {3,1,3} gives {1,3}, or {3,1} when descending. Without this a
// repeated row would be removed or asked about twice.
std::vector<int> sorted(std::vector<int> rows, bool descending)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (descending) {
        std::reverse(rows.begin(), rows.end());
    }
    return rows;
}

MessageBoxRequest question(const QString& text, const QString& title, MsgIcon icon)
{
    // Every question has No as its default answer, so a run that takes default answers changes or
    // deletes nothing.
    return {text, title, MsgButtons::YesNo, icon, MsgResult::No};
}

} // namespace

ListCommands::ListCommands(WatchListModel& model, WatchListStore& store, Settings& settings, Dialogs& dialogs,
    ErrorReport& report, Clock& clock, SubsystemPorts& ports)
    : m_model(model)
    , m_store(store)
    , m_settings(settings)
    , m_dialogs(dialogs)
    , m_report(report)
    , m_clock(clock)
    , m_ports(ports)
{
}

bool ListCommands::isStorableName(const QString& name)
{
    // Each field is one line of list.txt, and reading it back skips blank lines.
    return !Vb::trim(name).isEmpty() && !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n'));
}

void ListCommands::checkRow(int row) const
{
    // A row equal to count() is already out of range. Callers check again after each box, because
    // the list may have shrunk meanwhile.
    if (row < 0 || row >= m_model.count()) {
        throw RuntimeError(ErrNo::IndexOutOfBounds);
    }
}

void ListCommands::mnuDelete_Click(const std::vector<int>& selected)
{
    guarded(m_report, QStringLiteral("mnuDelete_Click"), [&] {
        // From the last row up, so the positions still to remove stay valid.
        for (const int row : sorted(selected, true)) {
            // A position the list no longer has throws before ListSave. Rows already removed stay
            // removed in the model but are not saved by this command.
            checkRow(row);
            m_model.removeAt(row);
        }
        m_store.ListSave();
    });
}

void ListCommands::mnuEditName_Click(const std::vector<int>& selected)
{
    guarded(m_report, QStringLiteral("mnuEditName_Click"), [&] {
        for (const int row : sorted(selected, false)) {
            checkRow(row);
            // The row's current name is offered as the starting text of the box.
            const std::optional<QString> answer = m_dialogs.inputBox({QStringLiteral("ご自身の好きな表示名に変更できます。"),
                QStringLiteral("表示名変更"), m_model.at(row).name});
            // The box may have let other commands run: the row must still be there.
            checkRow(row);
            // Cancel gives no answer. A blank or multi-line name is dropped without a message, and
            // the row keeps its old name.
            if (answer && isStorableName(*answer)) {
                WatchItem item = m_model.at(row);
                item.name = *answer;
                m_model.setItem(row, item);
                m_store.ListSave();
            }
        }
        m_store.ListSave();
    });
}

void ListCommands::mnuIconChangeToNone_Click(const std::vector<int>& selected)
{
    guarded(m_report, QStringLiteral("mnuIconChangeToNone_Click"), [&] {
        for (const int row : sorted(selected, false)) {
            checkRow(row);
            // One question per selected row, in ascending row order.
            const MsgResult answer = m_dialogs.messageBox(question(
                QStringLiteral("アイコンを消して、再度、通知や購入を行いますか？"), QString(), MsgIcon::None));
            if (answer == MsgResult::Yes) {
                // Checked again because other commands may have run while the question was open.
                checkRow(row);
                WatchItem item = m_model.at(row);
                item.state = 0;
                // The model tells the view, which redraws the row.
                m_model.setItem(row, item);
                // Lets pending events run so the redrawn row shows, then pauses through the clock
                // before the next question.
                m_clock.doEvents();
                m_clock.sleep(1);
            }
        }
        m_clock.doEvents();
        m_clock.sleep(1);
    });
}

void ListCommands::mnuListDelete_Click()
{
    guarded(m_report, QStringLiteral("mnuListDelete_Click"), [&] {
        const QString finalTitle = QStringLiteral("最終確認");
        const QString reallyDelete = QStringLiteral("本当に消去しますか?");
        // Two confirmations come before the file is touched. Any answer other than Yes, including
        // closing the box, leaves the list and the settings as they are.
        if (m_dialogs.messageBox(question(
                QStringLiteral("全部消去されますがよろしいですか？"), QStringLiteral("確認"), MsgIcon::Information))
            != MsgResult::Yes) {
            return;
        }
        if (m_dialogs.messageBox(question(reallyDelete, finalTitle, MsgIcon::Critical)) != MsgResult::Yes) {
            return;
        }
        // Without a list file there is nothing this command was meant for: the list shown and
        // the settings stay.
        if (!QFile::exists(m_store.listPath())) {
            return;
        }
        // A file that exists but cannot be removed throws the path/file access error, and the
        // model is left unchanged.
        if (!QFile::remove(m_store.listPath())) {
            throw RuntimeError(ErrNo::PathFileAccess);
        }
        // The model is emptied only after the file is gone, so the list shown never differs from
        // what is on disk.
        m_model.clear();
        const MessageBoxRequest settingsToo
            = question(QStringLiteral("設定情報なども消去しますか？"), QStringLiteral("設定消去"), MsgIcon::Information);
        if (m_dialogs.messageBox(settingsToo) != MsgResult::Yes) {
            return;
        }
        if (m_dialogs.messageBox(question(reallyDelete, finalTitle, MsgIcon::Critical)) != MsgResult::No) {
            m_settings.DelIni();
        }
    });
}

void ListCommands::mnuJump_Click()
{
    guarded(m_report, QStringLiteral("mnuJump_Click"), [&] {
        // A setting that is blank, or only slashes, counts as not set, because MakerSite::address
        // trims both.
        if (MakerSite::address(m_settings).isEmpty()) {
            MakerSite::tellNotSet(m_dialogs, QStringLiteral("製作者のWebサイトのアドレスが設定されていません。"));
            return;
        }
        // Without the purchase subsystem in the program there is nothing to open it with.
        if (m_ports.purchase != nullptr) {
            m_ports.purchase->GOHome();
        }
    });
}
