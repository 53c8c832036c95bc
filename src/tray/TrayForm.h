#pragma once

#include "platform/NotifyIcon.h"

#include <QString>
#include <QWidget>

#include <vector>

class ErrorReport;
class Log;
class QAction;
class QMenu;

// The hidden form that owns the program's icon in the notification area: its tool tip, its
// pop-up menu and its balloon tips. It turns the shell's notifications into events for its
// owner. It is never shown.
class TrayForm final : public QWidget, public Notify::Target
{
    Q_OBJECT

public:
    // Loading adds the icon; destroying the form removes it.
    TrayForm(NotifyShell& shell, ErrorReport& report, Log* log, QWidget* parent = nullptr);
    ~TrayForm() override;
    // Removes the icon now; the form itself may go later (it can be inside its own menu).
    void Unload();

    void ShowBalloonTip(const QString& sMessage, const QString& sTitle, int eIcon, int lTimeOutMs);

    QString ToolTip() const;
    void setToolTip(const QString& sTip);
    Notify::IconHandle IconHandle() const;
    void setIconHandle(Notify::IconHandle hIcon);

    std::int16_t AddMenuItem(const QString& sCaption, const QString& sKey = {}, bool bDefault = false);
    void EnableMenuItem(int lIndex, bool bState);
    void RemoveMenuItem(int lIndex);
    std::int32_t DefaultMenuIndex() const { return m_defaultIndex; }
    void setDefaultMenuIndex(std::int32_t lIndex);
    void ShowMenu();

    // Where the shell's callback arrives; the notification code is the horizontal position.
    void Form_MouseMove(int button, int shift, float x, float y) override;

    bool unicodeMode() const { return m_unicode; }
    bool balloonMode() const { return m_balloon; }
    std::uint32_t recordSize() const { return m_unicode ? m_w.cbSize : m_a.cbSize; }
    QMenu* popupMenu() const { return m_mnuPopup; }
    int menuItemCount() const { return static_cast<int>(m_items.size()); }
    QString menuCaption(int index) const;
    QString menuKey(int index) const;

    static std::uint32_t recordSizeFor(bool balloon, bool unicode);

Q_SIGNALS:
    void SysTrayMouseDown(int eButton);
    void SysTrayMouseUp(int eButton);
    void SysTrayMouseMove();
    void SysTrayDoubleClick(int eButton);
    void MenuClick(int lIndex, const QString& sKey);
    void BalloonShow();
    void BalloonHide();
    void BalloonTimeOut();
    void BalloonClicked();

private:
    struct MenuItem
    {
        QAction* action;
        QString key;     // the item's Tag
        QString caption; // "-" for a separator, which shows no text
    };

    void Form_Load();
    void Form_Unload();
    void GetWindowsVersion();
    bool ValidIndex(int lIndex) const;
    int unicodeSize(int n) const { return m_unicode ? n * 2 : n; }
    void send(std::uint32_t message);
    void setCaption(MenuItem& item, const QString& caption);
    void onMenuTriggered(QAction* action);

    NotifyShell& m_shell;
    ErrorReport& m_report;
    Log* m_log;

    bool m_unicode = false;
    bool m_balloon = false;
    Notify::NOTIFYICONDATAA m_a;
    Notify::NOTIFYICONDATAW m_w;

    QMenu* m_mnuPopup = nullptr;
    std::vector<MenuItem> m_items; // mnuSysTray
    bool m_loaded = false;
    bool m_firstItemUsed = false;
    std::int32_t m_defaultIndex = 0;
};

// Copies the UTF-16LE bytes of `s` into `buffer` (size bytes, even, at least 2), always
// NUL-terminated; an empty `s` leaves the buffer as it was.
void stringToArray(const QString& s, std::uint8_t* buffer, int size);
