#pragma once

#include "bestseller/BestsellerRequests.h"
#include "bestseller/ResultRendering.h"

#include <QWidget>

#include <vector>

struct AppState;
class BrowserWindows;
class Clock;
class ErrorReport;
class HtmlPane;
class HtmlPanes;
class MainWindowPort;
class PageFetch;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class Settings;
class Shell;
class WebSession;
struct SubsystemPorts;

// What the bestseller window needs from the program.
struct Form4Services
{
    Settings& settings;
    ErrorReport& report;
    Shell& shell;
    Clock& clock;
    MainWindowPort& main;
    AppState& state;
    SubsystemPorts& ports;
    PageFetch& pageFetch;
    WebSession& session;
    BrowserWindows& browserWindows;
    // Makes the detail pane; a rich-text view when null.
    HtmlPanes* htmlPanes = nullptr;
};

// The bestseller search tool: genres and their sub-categories, keyword search, a paged result
// list, a detail pane with the chosen product's data and reviews, and a way to put a product on
// the watch list. Checks pause while it is open. The request state (search index, node id, kept
// keywords, page) and the breadcrumb move on only once the service has answered, so a failed
// request leaves the window showing what it showed and asking what it asked.
class BestsellerWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit BestsellerWindow(Form4Services services, QWidget* parent = nullptr);

    void Form_Load();
    void Form_QueryUnload();
    void Form_Resize();

    void Combo1_Click();
    void List1_Click();
    void cmdSearch_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void ListView1_Click();
    void ListView1_DblClick();

    void DisableClick();
    // Mode 1 leaves the detail pane as it is.
    void EnableClick(int mode);
    // Mode 1 rebuilds the breadcrumb; any other mode appends the current level.
    void ShowStatusBar(int mode);

    // With an empty ASIN, one page of the listing for the node (and keywords); with an ASIN, the
    // reviews of that product into the fragment of row `row` (1-based).
    EcsAnswer DisplayBestSeller(const QString& nodeId, const QString& keywords, const QString& asin, int row, int page);

    // Brings the open window to the front.
    void showWindow();

    HtmlPane* detailPane() const { return m_webBrowser2; }
    const QString& searchIndex() const { return m_searchIndex; }
    const QString& nodeId() const { return m_nodeId; }
    const QString& keywords() const { return m_keywords; }
    int page() const { return m_page; }
    int level() const { return m_level; }
    // The reviews fragment of row `row` (1-based), as the detail page shows it.
    QString reviewsOf(int row) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Crumb
    {
        QString name;
        QString id;
    };
    struct Row
    {
        Bestseller::ResultRow data;
        QString reviews;
        bool reviewsRead = false;
    };

    void buildControls();
    // After a handler that disabled the controls: enables them if it could not.
    void endRequest(int mode);
    void fillSubCategories(const std::vector<SubCategory>& found);
    // 1-based row of the selected result; 0 when none.
    int selectedRow() const;
    QString store();

    Form4Services m_services;
    BestsellerRequests m_requests;

    QComboBox* m_combo1 = nullptr;
    QListWidget* m_list1 = nullptr;
    QLineEdit* m_txtSearchBox = nullptr;
    QPushButton* m_cmdSearch = nullptr;
    QTreeWidget* m_listView1 = nullptr;
    HtmlPane* m_webBrowser2 = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
    QPushButton* m_command4 = nullptr;
    QStatusBar* m_statusBar1 = nullptr;
    QLabel* m_panel1 = nullptr;

    QString m_searchIndex = QStringLiteral("Blended");
    QString m_nodeId;
    QString m_keywords; // percent-encoded
    int m_page = 1;
    std::vector<Crumb> m_crumbs;
    int m_level = 0;
    int m_genreIndex = -1; // the genre chosen last, shown again when a choice fails
    std::vector<Row> m_rows;

    // The second click of a double click on List1 lands on the list the first one filled: it
    // must not choose again.
    bool m_list1SecondClick = false;
    bool m_busy = false;
    bool m_closeWanted = false;
    bool m_loaded = false;
};
