/*
 * Implements the watch list's menu commands that change a row's mode or order quantity, and starts
 * test orders. Each command walks the selected rows, asks the user once per row, then copies the
 * item, changes it, writes it back with setItem and saves the list file right away. The mode
 * commands share changeMode, configured by a ModeChange record. The test order commands hand off
 * to the purchase port when one is set.
 */
#include "purchase/PurchaseModeCommands.h"

#include "core/ErrorReport.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "core/VbConvert.h"
#include "core/WatchListModel.h"
#include "platform/Dialogs.h"

PurchaseModeCommands::PurchaseModeCommands(MainWindowPort& window, Settings& settings, Dialogs& dialogs,
    ErrorReport& report, SubsystemPorts& ports)
    : m_window(window)
    , m_settings(settings)
    , m_dialogs(dialogs)
    , m_report(report)
    , m_ports(ports)
{
}

// Row indexes are checked again after every dialog because the list can shrink while a question is
// open; out-of-range rows are skipped rather than treated as errors.
void PurchaseModeCommands::changeMode(const ModeChange& change, const std::vector<int>& selectedRows)
{
    guarded(m_report, change.tag, [&] {
        // A mode that orders needs the auto-purchase setting. When that setting reads as 0, no row
        // is changed and the user is sent to the settings dialog, if a window port exists to open
        // it.
        if (change.needsAuto && Vb::toDouble(m_settings.sGet_ini(Keys::ConfigAuto)) == 0) {
            m_dialogs.messageBox({QStringLiteral("自動購入にチェックを入れて、アカウントの設定をしてください"), {},
                MsgButtons::Ok, MsgIcon::None, {}});
            if (m_ports.windows != nullptr) {
                m_ports.windows->openSettingsDialog();
            }
            return;
        }
        WatchListModel& list = m_window.watchList();
        for (const int row : selectedRows) {
            if (row < 0 || row >= list.count()) {
                continue; // gone while an earlier question was open
            }
            // Each selected row gets its own question with No as the default, so a No or a closed
            // dialog skips only that row.
            const MsgResult answer =
                m_dialogs.messageBox({change.question, {}, MsgButtons::YesNo, MsgIcon::None, MsgResult::No});
            if (answer != MsgResult::Yes) {
                continue;
            }
            if (!change.notice.isEmpty()) {
                m_dialogs.messageBox({change.notice, {}, MsgButtons::Ok, MsgIcon::None, {}});
            }
            if (row >= list.count()) {
                continue;
            }
            // The item is copied, changed and written back, and the list file is saved after each
            // row, so rows already answered stay saved even if a later row throws.
            WatchItem item = list.at(row);
            item.mode = change.mode;
            // Clearing the state to 0 resets the row's status icon. Normal purchase keeps it, so a
            // row already bought is not bought again.
            if (change.resetsIcon) {
                item.state = 0;
            }
            list.setItem(row, item);
            m_window.ListSave();
        }
    });
}

void PurchaseModeCommands::mnuNormalBuy_Click(const std::vector<int>& selectedRows)
{
    // A row already bought keeps its mark: switching to a normal purchase must not buy it again.
    changeMode({QStringLiteral("mnuNormalBuy_Click"), QStringLiteral("通常購入にしますか？"), {}, WatchMode::Buy, true,
                   false},
        selectedRows);
}

void PurchaseModeCommands::mnuOneClickChange_Click(const std::vector<int>& selectedRows)
{
    // The notice reminding the user to enable 1-Click on the store is shown only after a Yes. This
    // command itself leaves the row's quantity unchanged.
    changeMode({QStringLiteral("mnuOneClickChange_Click"), QStringLiteral("1-Click注文を行いますか？注文数は１になります。"),
                   QStringLiteral("Amazonで1-Clickが有効になっているか確認してください"), WatchMode::OneClick, true, true},
        selectedRows);
}

void PurchaseModeCommands::mnuChangeCart_Click(const std::vector<int>& selectedRows)
{
    changeMode({QStringLiteral("mnuChangeCart_Click"), QStringLiteral("カートに入れるのみにしますか？"), {},
                   WatchMode::Cart, true, true},
        selectedRows);
}

void PurchaseModeCommands::mnuCheckOnlyChange_Click(const std::vector<int>& selectedRows)
{
    // The only mode change that does not need the auto-purchase setting, because checking and
    // notifying orders nothing.
    changeMode({QStringLiteral("mnuCheckOnlyChange_Click"), QStringLiteral("チェックして各種通知のみにしますか？"), {},
                   WatchMode::Check, false, true},
        selectedRows);
}

// The input box is filled with the row's current quantity. A cancel, non-numeric text or a value
// below 1 shows a message and ends the whole command, leaving the remaining selected rows
// unchanged.
void PurchaseModeCommands::mnuChangeBuy_Click(const std::vector<int>& selectedRows)
{
    guarded(m_report, QStringLiteral("mnuChangeBuy_Click"), [&] {
        WatchListModel& list = m_window.watchList();
        for (const int row : selectedRows) {
            if (row < 0 || row >= list.count()) {
                continue;
            }
            const std::optional<QString> answer = m_dialogs.inputBox(
                {QStringLiteral("変更してください。"), QStringLiteral("購入数変更"), list.at(row).quantity});
            if (!answer || !Vb::isNumeric(*answer)) {
                m_dialogs.messageBox(
                    {QStringLiteral("数値を入力してください"), {}, MsgButtons::Ok, MsgIcon::Exclamation, {}});
                return;
            }
            // Rounds halves to the even neighbour; past the 16-bit range it is error 6.
            const std::int16_t quantity = Vb::toInt16(*answer);
            if (quantity < 1) {
                m_dialogs.messageBox(
                    {QStringLiteral("1以上の数を入力してください"), {}, MsgButtons::Ok, MsgIcon::Exclamation, {}});
                return;
            }
            if (row >= list.count()) {
                continue;
            }
            WatchItem item = list.at(row);
            item.quantity = QString::number(quantity);
            list.setItem(row, item);
            m_window.ListSave();
        }
    });
}

// Only the first selected row is test-ordered, using its name and address. Nothing happens when no
// row is selected, the index is out of range or no purchase port is set.
void PurchaseModeCommands::mnuThisItemTryBuy_Click(const std::vector<int>& selectedRows)
{
    const WatchListModel& list = m_window.watchList();
    if (selectedRows.empty() || m_ports.purchase == nullptr) {
        return;
    }
    const int first = selectedRows.front();
    if (first < 0 || first >= list.count()) {
        return;
    }
    const WatchItem item = list.at(first);
    m_ports.purchase->TryBUying(item.name, item.url);
}

void PurchaseModeCommands::mnuCheckBuy_Click()
{
    guarded(m_report, QStringLiteral("mnuCheckBuy_Click"), [&] {
        if (m_ports.purchase != nullptr) {
            // An empty name and address make the test order fall back to its sample product.
            m_ports.purchase->TryBUying(QString(), QString());
        }
    });
}
