#pragma once

#include "core/AppPaths.h"

#include <QHash>
#include <QWidget>

struct AppState;
class Dialogs;
class ErrorReport;
class MainWindowPort;
class QCheckBox;
class QLineEdit;
class QMimeData;
class QComboBox;
class QRadioButton;
class RegistryRoutines;
class Settings;
struct SubsystemPorts;

// What the settings dialog works with, lent by the main window for the dialog's life.
struct Form2Services
{
    Settings& settings;
    Dialogs& dialogs;
    ErrorReport& report;
    RegistryRoutines& registry;
    AppPaths paths;
    MainWindowPort& window;
    // Read at each click, so a subsystem plugged in later is used.
    const SubsystemPorts& ports;
    AppState& state;
};

// The settings dialog: every setting of the program in one window, saved whole by `setting`.
// Modeless; while it is open it holds a pause on the check timer.
class SettingsDialog final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsDialog(Form2Services services, QWidget* parent = nullptr);

    // Pauses checks and fills the controls from the settings file. A check box that loading
    // turns on runs its click handler, as a click would.
    void Form_Load();

    // Writes every control to the settings file in one rewrite and refreshes the process-wide
    // values. Writes nothing, and says why, when a value could not be read back as typed, a
    // number does not fit what the program reads it into, or a mail address could not go into
    // the SMTP envelope; returns whether it saved.
    bool setting();

    void chkStartUp_Click();
    void chkMailExt_Click();
    void chkPop_Click();
    void Check1_Click();
    void chkOisogi_Click();
    void txtFileName_OLEDragDrop(const QMimeData& data);

    void Command1_Click(); // 完了
    void Command2_Click(); // 送信チェック
    void Command3_Click(); // 購入プロセスチェック
    void Command4_Click(); // ■
    void Command5_Click(); // 再生
    void Command6_Click(); // テスト表示
    void Command7_Click(); // Amazonへ

    // The form's width in twips: NarrowTwips shows the main panel, WideTwips the extended mail
    // panel beside it. Like the form's outer width, it counts the border.
    int widthTwips() const { return m_widthTwips; }
    static constexpr int NarrowTwips = 7305;
    static constexpr int WideTwips = 12585;
    static constexpr int BorderTwips = 135;

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a handler under the report. Its events may close the dialog; it then goes out of sight
    // at once and is deleted only once the outermost handler has ended, so no handler ever runs
    // on a deleted dialog.
    template <typename Body>
    bool handle(const QString& procedure, Body&& body);
    void holdPause();
    void releasePause();

    void buildControls();
    void setWidthTwips(int twips);
    void enablePopGroup(bool on);
    void enableSmtpAuthGroup(bool on);
    // Shows the message and puts the focus in the box; always false, for `return refuse(…)`.
    bool refuse(QLineEdit* box, const QString& message, bool withIcon);
    bool numbersFit();
    bool valuesReadBack(QLineEdit* box, const QString& stored);
    // A mail address box whose address the SMTP envelope cannot carry is refused.
    bool addressesFit(QLineEdit* box);

    QCheckBox* check(const char* name) const;
    QLineEdit* text(const char* name) const;
    QRadioButton* option(const char* name) const;
    QComboBox* choice(const char* name) const;
    QWidget* control(const char* name) const;

    Form2Services m_services;
    QHash<QString, QWidget*> m_controls;
    QWidget* m_mainPanel = nullptr;
    QWidget* m_extPanel = nullptr;
    int m_widthTwips = NarrowTwips;
    bool m_pausing = false;
    int m_handlersRunning = 0;
    bool m_closeWanted = false;
    bool m_going = false; // deletion is under way: never shown again
};
