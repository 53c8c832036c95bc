#pragma once

#include <QString>

#include <vector>

class Dialogs;
class ErrorReport;
class MainWindowPort;
class Settings;
struct SubsystemPorts;

// The watch list's commands that set what happens when a product becomes available (its mode),
// its order quantity, and the test orders. Rows are 0-based positions of the selected rows in
// ascending order; every change is saved to the list file at once.
class PurchaseModeCommands
{
public:
    PurchaseModeCommands(MainWindowPort& window, Settings& settings, Dialogs& dialogs, ErrorReport& report,
        SubsystemPorts& ports);

    void mnuChangeBuy_Click(const std::vector<int>& selectedRows);
    void mnuNormalBuy_Click(const std::vector<int>& selectedRows);
    void mnuOneClickChange_Click(const std::vector<int>& selectedRows);
    void mnuChangeCart_Click(const std::vector<int>& selectedRows);
    void mnuCheckOnlyChange_Click(const std::vector<int>& selectedRows);
    void mnuThisItemTryBuy_Click(const std::vector<int>& selectedRows);
    void mnuCheckBuy_Click();

private:
    struct ModeChange
    {
        QString tag;
        QString question;
        QString notice; // shown after a Yes; empty: none
        QString mode;
        bool needsAuto;
        bool resetsIcon;
    };
    void changeMode(const ModeChange& change, const std::vector<int>& selectedRows);

    MainWindowPort& m_window;
    Settings& m_settings;
    Dialogs& m_dialogs;
    ErrorReport& m_report;
    SubsystemPorts& m_ports;
};
