#pragma once

#include "entry/ProductPageReader.h"

#include <QDialog>

struct AppState;
class BrowserWindows;
class Clock;
class Dialogs;
class ErrorReport;
class MainWindowPort;
class PageFetch;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Settings;
struct SubsystemPorts;

// What the add-item dialog works with.
struct Form3Services
{
    MainWindowPort& window;
    SubsystemPorts& ports;
    AppState& state;
    Settings& settings;
    Dialogs& dialogs;
    ErrorReport& report;
    Clock& clock;
    PageFetch& fetch;
    BrowserWindows& browserWindows;
};

namespace Entry {
// True when the text in the address box is a page address rather than an ASIN: it holds
// "http:" or "https:" in any letter case.
bool isPageAddress(const QString& text);
// The store's product page of an ASIN on the store's host; the closing "/" is where other
// parts append the associate path.
QString productAddress(const QString& storeHost, const QString& asin);
// A page title as a display name: the store's prefix removed, line breaks made blanks, blanks
// at both ends removed.
QString cleanTitle(const QString& title);
} // namespace Entry

// The add-item dialog: puts a product on the watch list from a product-page address, an ASIN,
// a store page open in a browser window, or an ASIN and title typed by hand. Modeless; while
// it is open the check timer holds a pause. It deletes itself when it closes.
class AddItemDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit AddItemDialog(Form3Services services);
    ~AddItemDialog() override;

    void Form_Load();
    void Form_QueryUnload(int& cancel, int unloadMode);

    void Check1_Click();
    void chkAutoBuy_Click();
    void chkCart_Click();
    void Combo1_DropDown();
    void Combo1_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Text1_Change();

    // Shows the dialog in front; puts `address` into the address box when it is not empty.
    void showWithAddress(const QString& address);

    // The browser window last chosen in Combo1.
    const QString& LocationURL() const { return m_LocationURL; }
    const QString& LocationName() const { return m_LocationName; }
    bool isReading() const { return m_reading; }

signals:
    // The dialog has closed; it deletes itself once control is back in the event loop.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the dialog like its close box.
    void reject() override;

private:
    void buildControls();
    // Adds the row unless a field is refused or the user declines the duplicate; true when
    // the dialog closed.
    bool addItem(const QString& title, const QString& asin);
    // Tells the user why the fields cannot be stored, if they cannot; true when refused.
    bool refused(const QString& title, const QString& asin);
    void endRead();
    void releasePause();
    int configAuto();

    Form3Services m_services;
    ProductPageReader m_reader;
    QString m_LocationURL;
    QString m_LocationName;
    bool m_reading = false;
    bool m_closeRequested = false; // closed during a read: close once it has returned
    bool m_readCalledOff = false;  // the running read was called off: its result is not used
    bool m_paused = false;
    bool m_unloaded = false;

    QLabel* m_Label1 = nullptr;
    QLineEdit* m_Text1 = nullptr;
    QComboBox* m_Combo1 = nullptr;
    QPushButton* m_Command1 = nullptr;
    QLabel* m_Label2 = nullptr;
    QLineEdit* m_Text2 = nullptr;
    QCheckBox* m_chkAutoBuy = nullptr;
    QCheckBox* m_chkCart = nullptr;
    QCheckBox* m_Check1 = nullptr;
    QLabel* m_Label7 = nullptr;
    QLabel* m_Label6 = nullptr;
    QLabel* m_Label5 = nullptr;
    QLabel* m_Label3 = nullptr;
    QLineEdit* m_txtTitleHand = nullptr;
    QLabel* m_Label4 = nullptr;
    QLineEdit* m_txtAsinHand = nullptr;
    QPushButton* m_Command2 = nullptr;
    QPushButton* m_Command3 = nullptr;
};
