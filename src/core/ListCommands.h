#pragma once

#include <QString>

#include <vector>

class Clock;
class Dialogs;
class ErrorReport;
class Settings;
class WatchListModel;
class WatchListStore;
struct SubsystemPorts;

// The menu commands that change the watch list itself: delete rows, rename a row, set a row
// back to "not reported", clear the whole list (and the settings, when the user wants), and
// the maker's home page from the list's menu. Rows are given as 0-based positions of the
// selected rows, in any order.
class ListCommands
{
public:
    ListCommands(WatchListModel& model, WatchListStore& store, Settings& settings, Dialogs& dialogs,
        ErrorReport& report, Clock& clock, SubsystemPorts& ports);

    // Removes the selected rows and saves the list. Asks nothing.
    void mnuDelete_Click(const std::vector<int>& selected);
    // Asks for a new display name for each selected row, first to last.
    void mnuEditName_Click(const std::vector<int>& selected);
    // Sets each selected row the user confirms back to state 0, so it is reported (and bought)
    // again. Does not save: the next save takes the change along.
    void mnuIconChangeToNone_Click(const std::vector<int>& selected);
    // After two questions deletes list.txt and empties the list, then after two more the
    // settings file.
    void mnuListDelete_Click();
    void mnuJump_Click();

    // A display name list.txt can hold: not blank, no line break.
    static bool isStorableName(const QString& name);

private:
    // Throws the list's "index out of bounds" error for a row the list no longer has.
    void checkRow(int row) const;

    WatchListModel& m_model;
    WatchListStore& m_store;
    Settings& m_settings;
    Dialogs& m_dialogs;
    ErrorReport& m_report;
    Clock& m_clock;
    SubsystemPorts& m_ports;
};
