#pragma once

class ItemCheck;
class MainWindowPort;
struct AppState;
struct WatchItem;

// The check timer's tick: counts seconds in the window title and runs a check pass once the
// count reaches the interval; idle while every row of the list is final.
class CheckScheduler
{
public:
    CheckScheduler(MainWindowPort& window, AppState& state, ItemCheck& check);

    // One tick of Timer1.
    void Timer1_Timer();

    // A check pass now, whatever the count and even when every row is final; nothing while a
    // pass is running. A failure is as silent as in a tick.
    void runPassNow();

    // Nothing left to do for the row: "Check" (exactly) already reported, anything else bought.
    static bool isFinal(const WatchItem& item);

private:
    void tick();
    void runPass();

    MainWindowPort& m_window;
    AppState& m_state;
    ItemCheck& m_check;
};
