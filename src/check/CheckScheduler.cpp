#include "check/CheckScheduler.h"

#include "check/ItemCheck.h"
#include "core/AppState.h"
#include "core/AppVersion.h"
#include "core/MainWindowPort.h"
#include "core/WatchListModel.h"
#include "platform/RuntimeError.h"

#include <QScopeGuard>

#include <exception>
#include <limits>

CheckScheduler::CheckScheduler(MainWindowPort& window, AppState& state, ItemCheck& check)
    : m_window(window)
    , m_state(state)
    , m_check(check)
{
}

bool CheckScheduler::isFinal(const WatchItem& item)
{
    // Case-sensitive here, unlike in the pass: a "check" row keeps the scheduler counting.
    if (item.mode == WatchMode::Check) {
        return item.state >= 1;
    }
    return item.state == 2;
}

void CheckScheduler::Timer1_Timer()
{
    // A tick that arrives while a pass lets events run does nothing.
    if (m_state.TimerBusy) {
        return;
    }
    try {
        tick();
    } catch (const std::exception&) {
        // Silent: the count starts again and the next tick carries on.
        m_state.ElapsedSec = 0;
    }
}

void CheckScheduler::runPassNow()
{
    if (m_state.TimerBusy) {
        return;
    }
    try {
        runPass();
    } catch (const std::exception&) {
        m_state.ElapsedSec = 0;
    }
}

void CheckScheduler::tick()
{
    const QString idleTitle = QStringLiteral("Tolvaren -") + appVersionText();
    const WatchListModel& list = m_window.watchList();
    int finals = 0;
    for (const WatchItem& item : list.items()) {
        if (isFinal(item)) {
            ++finals;
        }
    }
    if (finals == list.count()) {
        m_window.setCaption(idleTitle);
        return;
    }
    if (m_state.ElapsedSec == std::numeric_limits<decltype(m_state.ElapsedSec)>::max()) {
        throw RuntimeError(ErrNo::Overflow);
    }
    ++m_state.ElapsedSec;
    m_window.setCaption(idleTitle + QStringLiteral(" - ") + QString::number(m_state.ElapsedSec));
    if (m_state.ElapsedSec >= m_state.IntervalSec) {
        runPass();
    }
}

void CheckScheduler::runPass()
{
    m_state.TimerBusy = true;
    // Cleared on every way out, or a failure inside the pass would stop checking for good.
    const auto busy = qScopeGuard([this] { m_state.TimerBusy = false; });
    m_check.CheckAllItems();
    m_state.ElapsedSec = 0;
}
