#include "check/ItemCheck.h"

#include "core/AppState.h"
#include "core/AppVersion.h"
#include "core/Log.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "core/StoreAddresses.h"
#include "core/SubsystemPorts.h"
#include "core/VbConvert.h"
#include "core/WatchListModel.h"
#include "notify/NotificationDispatch.h"
#include "platform/Clock.h"
#include "platform/RuntimeError.h"

#include <QScopeGuard>

namespace {

const QString Crlf = QStringLiteral("\r\n");
const QString AppTitle = QStringLiteral("Tolvaren");
constexpr int BalloonInfo = 1;
constexpr int BalloonMs = 30000;

// Thrown from the pass when the program has started to end: it leaves at once, with nothing
// more shown or asked.
struct ProgramEnding
{
};

const char* verdictText(QueryResult::Outcome outcome, bool available)
{
    switch (outcome) {
    case QueryResult::Outcome::Failed:
        return "failed";
    case QueryResult::Outcome::WrongAsin:
        return "wrong ASIN";
    case QueryResult::Outcome::Answered:
        break;
    }
    return available ? "available" : "not available";
}

} // namespace

struct ItemCheck::Pass
{
    QueryPacing pacing;
    int newCount = 0;
    int successCount = 0;
    QString wrongAsinText;
    bool unsaved = false; // an icon changed since the list was last written
    bool browserBusy = false; // a query found the browser held by someone else: the pass ends
    bool robotCheckTold = false; // the user heard of the store's robot check in this pass
};

// What a row is while the pass works on it: a deleted row above it shifts the rows, and the
// answer for this row must not land on the next one, nor on another row of the same product.
struct ItemCheck::Product
{
    QString asin;
    WatchListModel::RowId id;
};

ItemCheck::ItemCheck(MainWindowPort& window, AppState& state, Settings& settings, Clock& clock,
    SubsystemPorts& ports, NotificationDispatch& notify, Log* log, std::function<AvailabilityQuery*()> query)
    : m_window(window)
    , m_state(state)
    , m_settings(settings)
    , m_clock(clock)
    , m_ports(ports)
    , m_notify(notify)
    , m_log(log)
    , m_query(std::move(query))
{
}

QString ItemCheck::title(const QString& tail) const
{
    return QStringLiteral("Tolvaren -") + appVersionText() + tail;
}

void ItemCheck::balloon(const QString& message, const QString& title)
{
    m_window.ShowBalloonTip(message, title, BalloonInfo, BalloonMs);
}

void ItemCheck::log(const QString& text)
{
    if (m_log != nullptr) {
        m_log->write(QStringLiteral("pass"), text);
    }
}

void ItemCheck::CheckAllItems()
{
    if (m_state.CheckRunning) {
        return;
    }
    m_state.CheckRunning = true;
    // However the pass ends, the next one can start and the timer runs again.
    const auto restore = qScopeGuard([this] {
        m_state.StopRequested = false;
        m_state.CheckRunning = false;
        m_window.setCheckTimerEnabled(true);
    });

    Pass pass;
    log(QStringLiteral("start: %1 rows").arg(m_window.watchList().count()));
    QString outcome;
    try {
        m_window.setCaption(title(QStringLiteral(" - チェック中")));
        checkRows(pass);
        endOfPass(pass);
        outcome = QStringLiteral("end: %1 rows, new %2, bought %3")
                      .arg(m_window.watchList().count())
                      .arg(pass.newCount)
                      .arg(pass.successCount);
    } catch (const RuntimeError& e) {
        outcome = QStringLiteral("ended by error %1 (%2), new %3, bought %4")
                      .arg(e.number())
                      .arg(e.description())
                      .arg(pass.newCount)
                      .arg(pass.successCount);
        errorPath(e.number());
    } catch (const ProgramEnding&) {
        outcome = QStringLiteral("left: the program is ending");
    }
    // The end path has written the list already when the program is ending.
    if (pass.unsaved && !m_window.isEnding()) {
        m_window.ListSave();
    }
    log(outcome);
}

void ItemCheck::checkRows(Pass& pass)
{
    // The count is read again for every row: rows added during the pass are checked too.
    for (int i = 1; i <= m_window.watchList().count(); ++i) {
        if (m_state.StopRequested) {
            log(QStringLiteral("stopped before row %1").arg(i));
            return;
        }
        m_clock.doEvents();
        if (m_window.isEnding()) {
            throw ProgramEnding{};
        }
        m_window.setCaption(title(QStringLiteral("チェック中 - ") + QString::number(i) + QStringLiteral("番目")));
        checkRow(pass, i);
        if (pass.browserBusy) {
            return;
        }
    }
}

void ItemCheck::checkRow(Pass& pass, int i)
{
    const WatchItem start = row(i);
    const Product product{start.asin, m_window.watchList().idAt(i - 1)};
    AvailabilityQuery* query = m_query ? m_query() : nullptr;
    if (query == nullptr) {
        throw RuntimeError(ErrNo::ObjectNotSet);
    }
    const QueryResult result = query->QueryAvailability(start.asin, pass.pacing);
    WatchItem item = sameProduct(i, product);
    const int before = item.state;
    const auto logRow = [&](int after) {
        QString line = QStringLiteral("row %1 %2: %3, icon %4 -> %5")
                           .arg(i)
                           .arg(item.asin, QLatin1String(verdictText(result.outcome, result.available)))
                           .arg(before)
                           .arg(after);
        if (!result.detail.isEmpty()) {
            line += QStringLiteral(" (") + result.detail + QLatin1Char(')');
        }
        log(line);
    };

    if (result.browserBusy) {
        // An ordering run, the test order or a page read has the browser: this row and the ones
        // after it wait for the next pass, as they are.
        pass.browserBusy = true;
        log(QStringLiteral("row %1 %2: not asked, the browser is in use").arg(i).arg(item.asin));
        return;
    }
    bool available = false;
    switch (result.outcome) {
    case QueryResult::Outcome::Failed:
        if (!result.robotCheck) {
            balloon(QStringLiteral("うまくネットにつながらないようです。"), AppTitle);
        } else if (!pass.robotCheckTold) {
            // Once a pass: every further page of the pass is likely to get the same answer.
            pass.robotCheckTold = true;
            balloon(QStringLiteral("Amazonが人によるアクセスかどうかの確認（画像の文字の入力）を求めています。\r\n"
                                   "チェックの間隔を長くすると、求められにくくなります。"),
                AppTitle);
        }
        break;
    case QueryResult::Outcome::WrongAsin:
        pass.wrongAsinText += item.name + QStringLiteral("のAsinを修正してください") + Crlf;
        logRow(before);
        return;
    case QueryResult::Outcome::Answered:
        available = result.available;
        break;
    }

    // A bought product is never touched again.
    if (item.state == 2) {
        logRow(2);
        return;
    }
    if (!available) {
        setIcon(pass, i, 0);
        logRow(0);
        return;
    }
    if (item.state == 0) {
        setIcon(pass, i, 1);
        item.state = 1;
        m_notify.Notify(item.url, item.asin, item.name);
        ++pass.newCount;
        item = sameProduct(i, product);
    }
    const bool autoBuy = Vb::toInt16(m_settings.sGet_ini(Keys::ConfigAuto)) == 1;
    item = sameProduct(i, product);
    if (!autoBuy) {
        logRow(item.state);
        return;
    }
    const bool oneClick = item.mode.compare(WatchMode::OneClick, Qt::CaseInsensitive) == 0;
    const bool cartOnly = item.mode.compare(WatchMode::Cart, Qt::CaseInsensitive) == 0;
    if (item.mode.compare(WatchMode::Check, Qt::CaseInsensitive) == 0 || item.state != 1) {
        logRow(item.state);
        return;
    }

    m_window.setCaption(title(QStringLiteral("購入,予約,カート保存中-") + item.name));
    const std::int16_t quantity = Vb::toInt16(item.quantity);
    // The run presses only buttons of the product its address names; the answer was about the
    // row's ASIN. A hand-edited row where the two differ would order something never checked.
    const QString addressAsin = StoreAddresses::asinOf(item.url);
    const bool sameAsin = addressAsin == item.asin;
    if (!sameAsin) {
        log(QStringLiteral("row %1 %2: not ordered, its address names %3")
                .arg(i)
                .arg(item.asin, addressAsin.isEmpty() ? QStringLiteral("no product") : addressAsin));
    }
    const PurchaseResult bought = m_ports.purchase != nullptr && sameAsin
        ? m_ports.purchase->GetBUy(item.url, item.name, quantity, oneClick, cartOnly)
        : PurchaseResult{};
    const bool success = bought.has_value() && *bought;
    if (success) {
        ++pass.successCount;
        recordBought(pass, product);
    }
    logRow(success ? 2 : 1);
    if (m_window.isEnding()) {
        throw ProgramEnding{};
    }
    if (!success) {
        // At once: the user learns of it while the pass goes on; the icon stays 1, so the next
        // pass tries again while the product stays available.
        balloon(QStringLiteral("購入等失敗"), AppTitle);
    }
    sameProduct(i, product);
}

void ItemCheck::endOfPass(Pass& pass)
{
    if (pass.newCount > 0 && Vb::toInt16(m_settings.sGet_ini(Keys::ConfigPop)) == 1) {
        if (m_window.isEnding()) {
            throw ProgramEnding{};
        }
        balloon(QStringLiteral("購入・予約可能な商品があります。"), AppTitle);
        if (m_ports.sound != nullptr) {
            m_ports.sound->PlayNotifySound();
        }
        m_window.showMainWindow();
    }
    if (pass.successCount > 0) {
        balloon(QStringLiteral("購入・カートに保存成功しました。"), AppTitle);
        m_window.showMainWindow();
    }
    if (!pass.wrongAsinText.isEmpty()) {
        balloon(pass.wrongAsinText, QStringLiteral("Asinが間違っています"));
    }
}

void ItemCheck::errorPath(int number)
{
    switch (number) {
    case ErrNo::RequestTimedOut:
        balloon(QStringLiteral("リクエストタイムアウト") + Crlf + QStringLiteral("設定＞チェックする際の設定") + Crlf
                + QStringLiteral("タイムアウトを長くしてください") + Crlf
                + QStringLiteral("または回線の状態を確認してください。"),
            AppTitle);
        break;
    case ErrNo::IndexOutOfBounds:
        // The list changed under the pass; the next pass checks the rows as they are then.
        break;
    default:
        balloon(QStringLiteral("エラー エラーNo:") + QString::number(number) + QStringLiteral("エラーライン:0"), AppTitle);
        break;
    }
}

WatchItem ItemCheck::row(int i) const
{
    return m_window.watchList().at(i - 1);
}

WatchItem ItemCheck::sameProduct(int i, const Product& product) const
{
    if (m_window.isEnding()) {
        throw ProgramEnding{};
    }
    const WatchListModel& list = m_window.watchList();
    if (list.rowOf(product.id) != i - 1) {
        throw RuntimeError(ErrNo::IndexOutOfBounds, QStringLiteral("row %1 no longer holds %2").arg(i).arg(product.asin));
    }
    return list.at(i - 1);
}

void ItemCheck::setIcon(Pass& pass, int i, int icon)
{
    WatchListModel& list = m_window.watchList();
    WatchItem item = list.at(i - 1);
    if (item.state == icon) {
        return;
    }
    item.state = icon;
    list.setItem(i - 1, item);
    pass.unsaved = true;
}

void ItemCheck::recordBought(Pass& pass, const Product& product)
{
    WatchListModel& list = m_window.watchList();
    // The rows may have moved during the run; the order was still placed for this row.
    const int at = list.rowOf(product.id);
    if (at < 0) {
        log(QStringLiteral("bought %1, which is no longer in the list").arg(product.asin));
        return;
    }
    WatchItem item = list.at(at);
    item.state = 2;
    list.setItem(at, item);
    // At once: after a crash the next start must not order the product again.
    m_window.ListSave();
    pass.unsaved = false;
}
