#pragma once

#include "check/AvailabilityQuery.h"

#include <QString>

#include <functional>

class Clock;
class Log;
class MainWindowPort;
class NotificationDispatch;
class Settings;
struct AppState;
struct SubsystemPorts;
struct WatchItem;

// The check pass: walks the watch list once, asks the store about each product (its lite query
// or its product page), moves each row between its states (0 not reported, 1 reported,
// 2 bought), notifies, hands products to ordering when the settings and the row's mode ask for
// it, and ends with the summary balloons.
class ItemCheck
{
public:
    // `query` gives the main window's availability query; it exists from start-up to the unload,
    // and the unload leaves it alone while a pass runs.
    ItemCheck(MainWindowPort& window, AppState& state, Settings& settings, Clock& clock, SubsystemPorts& ports,
        NotificationDispatch& notify, Log* log, std::function<AvailabilityQuery*()> query);

    // One pass. Returns at once when a pass is already running. Every other way out leaves
    // StopRequested and CheckRunning false and the check timer switched on.
    void CheckAllItems();

private:
    struct Pass;
    struct Product;

    void checkRows(Pass& pass);
    void checkRow(Pass& pass, int i);
    void endOfPass(Pass& pass);
    void errorPath(int number);

    // The row at 1-based position i; 35600 when there is none.
    WatchItem row(int i) const;
    // After anything that let events run: leaves the pass when the program is ending, and ends
    // it like an index error when row i no longer holds the product it held before.
    WatchItem sameProduct(int i, const Product& product) const;
    void setIcon(Pass& pass, int i, int icon);
    // A completed order is written down at once, on the row that was ordered, wherever it is now.
    void recordBought(Pass& pass, const Product& product);
    void balloon(const QString& message, const QString& title);
    void log(const QString& text);
    QString title(const QString& tail) const;

    MainWindowPort& m_window;
    AppState& m_state;
    Settings& m_settings;
    Clock& m_clock;
    SubsystemPorts& m_ports;
    NotificationDispatch& m_notify;
    Log* m_log;
    std::function<AvailabilityQuery*()> m_query;
};
