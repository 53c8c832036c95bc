/*
 * Builds and drives the bestseller search window: a genre combo and a sub-category list that walk
 * down the browse-node tree, a keyword box, a paged result list and an HTML detail pane. Each
 * request handler follows the same order. DisableClick marks the window busy and greys the
 * controls. The request then runs through BestsellerRequests, which lets events run while it
 * waits. The window's request state moves on only when the request did not fail. EnableClick then
 * re-enables the controls and carries out a close that arrived meanwhile. m_rows and the tree's
 * top-level items stay in step, so a 1-based selected row indexes m_rows at row - 1.
 */
#include "bestseller/BestsellerWindow.h"

#include "bestseller/CategoryTable.h"
#include "core/AppState.h"
#include "core/ErrorReport.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "core/WatchListStore.h"
#include "platform/BrowserWindows.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "platform/TextHtmlPane.h"
#include "platform/web/XmlDocument.h"
#include "settings/UrlEncoding.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The window title, and the texts the detail pane shows while a request runs and after it ends.
const QString Caption = QStringLiteral("Amazonベストセラーサーチツール");
const QString Loading = QStringLiteral("読み込んでいます...");
const QString Loaded = QStringLiteral("読み込み完了");

// Result list columns: header and width in twips (0: hidden).
struct Column
{
    const char16_t* header;
    int twips;
};
// The order must match ColumnIndex: the tree's column i takes Columns[i]'s header and width, and
// DisplayBestSeller fills cells by ColumnIndex. URL and imgURL are hidden but still hold their
// text.
constexpr Column Columns[] = {
    {u"タイトル", 6174},
    {u"Author & etc..", 2540},
    {u"発売日", 2540},
    {u"Price", 2540},
    {u"Avilability", 2540},
    {u"URL", 0},
    {u"imgURL", 0},
    {u"ASIN", 2540},
};
// Indices into Columns; reordering one without the other puts values under the wrong header.
enum ColumnIndex { ColTitle, ColAuthor, ColDate, ColPrice, ColAvailability, ColUrl, ColImgUrl, ColAsin };

// Where the controls sit, in pixels. The detail pane fills the window below the lists; the result
// list fills it to the right of the genre column (sizes follow the window in Form_Resize).
constexpr int Margin = 8;
constexpr int LeftWidth = 213;
constexpr int RightX = 229;
// The detail pane starts at this height; its height is the window's height less this and the
// status bar's.
constexpr int PaneTop = 201;
constexpr int StatusHeight = 17;

// A child label with an object name, placed at a fixed geometry; the parent owns and deletes it.
QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& at)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(at);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& at)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(at);
    return b;
}

} // namespace

// WA_DeleteOnClose makes an accepted close destroy the window, so closeEvent must not accept while
// a handler is still running. buildControls must run before Form_Load, which fills the combo it
// creates.
BestsellerWindow::BestsellerWindow(Form4Services services, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_services(services)
    , m_requests(services.settings, services.main, services.pageFetch, services.session, services.clock)
{
    setObjectName(QStringLiteral("BestsellerWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(960, 700);
    buildControls();
    Form_Load();
}

void BestsellerWindow::buildControls()
{
    m_combo1 = new QComboBox(this);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->setPlaceholderText(QStringLiteral("ジャンル"));
    m_combo1->setGeometry(Margin, 4, LeftWidth, 22);
    // activated fires only on a user's choice, not on setCurrentIndex, so the reset in Form_Load
    // and the restore after a failed choice do not re-enter Combo1_Click.
    connect(m_combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });

    label(this, "Label2", QStringLiteral("クリックして次へ進む"), QRect(Margin, 28, LeftWidth, 14));
    m_list1 = new QListWidget(this);
    m_list1->setObjectName(QStringLiteral("List1"));
    m_list1->setGeometry(Margin, 42, LeftWidth, 64);
    // The viewport's mouse events tell a double click's second click from a fresh one (see
    // eventFilter).
    m_list1->viewport()->installEventFilter(this);
    // A double click sets the flag through eventFilter, and the one itemClicked that follows is
    // swallowed. The flag is cleared at the same time, so the next real click chooses again.
    connect(m_list1, &QListWidget::itemClicked, this, [this] {
        if (m_list1SecondClick) {
            m_list1SecondClick = false;
            return;
        }
        List1_Click();
    });

    m_command4 = button(this, "Command4", QStringLiteral("一つ前に戻る"), QRect(Margin, 108, 96, 22));
    connect(m_command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    label(this, "Label4", QStringLiteral("戻る場合、上のジャンルを再選択"), QRect(Margin, 132, LeftWidth, 14));

    label(this, "Label1", QStringLiteral("キーワード検索"), QRect(Margin, 148, LeftWidth, 14));
    m_txtSearchBox = new QLineEdit(this);
    m_txtSearchBox->setObjectName(QStringLiteral("txtSearchBox"));
    m_txtSearchBox->setGeometry(Margin, 162, 150, 22);
    // Enter in the box and the button start the same search.
    connect(m_txtSearchBox, &QLineEdit::returnPressed, this, [this] { cmdSearch_Click(); });
    m_cmdSearch = button(this, "cmdSearch", QStringLiteral("検索"), QRect(Margin + 154, 162, LeftWidth - 154, 22));
    connect(m_cmdSearch, &QPushButton::clicked, this, [this] { cmdSearch_Click(); });

    label(this, "Label3", QStringLiteral("Information"), QRect(Margin, 186, LeftWidth, 14));

    label(this, "Label5", QStringLiteral("トップセラー＆検索結果　"), QRect(RightX, 4, 170, 16));
    label(this, "Label6", QStringLiteral("クリックで下に詳細。ダブルクリックで購入ページへ"), QRect(RightX + 172, 4, 360, 16));

    m_listView1 = new QTreeWidget(this);
    m_listView1->setObjectName(QStringLiteral("ListView1"));
    // width() is already 960 here because the constructor resized the window before building;
    // Form_Resize takes over later.
    m_listView1->setGeometry(RightX, 22, width() - RightX - Margin, 140);
    m_listView1->setColumnCount(static_cast<int>(std::size(Columns)));
    QStringList headers;
    for (const Column& c : Columns) {
        headers << QString::fromUtf16(c.header);
    }
    m_listView1->setHeaderLabels(headers);
    // A zero width hides the column; every other width is converted from twips to pixels.
    for (int i = 0; i < static_cast<int>(std::size(Columns)); ++i) {
        if (Columns[i].twips == 0) {
            m_listView1->setColumnHidden(i, true);
        } else {
            m_listView1->header()->resizeSection(i, Twips::toPixels(Columns[i].twips));
        }
    }
    m_listView1->setRootIsDecorated(false);
    m_listView1->setUniformRowHeights(true);
    m_listView1->setAllColumnsShowFocus(true);
    m_listView1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without stretching, the last column, ASIN, keeps the width the table gives it.
    m_listView1->header()->setStretchLastSection(false);
    connect(m_listView1, &QTreeWidget::itemClicked, this, [this] { ListView1_Click(); });
    connect(m_listView1, &QTreeWidget::itemDoubleClicked, this, [this] { ListView1_DblClick(); });

    m_command1 = button(this, "Command1", QStringLiteral("&More(次１０件）"), QRect(RightX, 166, 130, 24));
    m_command1->setToolTip(QStringLiteral("次の１０件を追加します。"));
    connect(m_command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    m_command2 = button(this, "Command2", QStringLiteral("商品を追加"), QRect(RightX + 136, 166, 110, 24));
    m_command2->setToolTip(QStringLiteral("Tolvarenのチェックリストに追加"));
    connect(m_command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    m_command3 = button(this, "Command3", QStringLiteral("下を拡大表示"), QRect(RightX + 252, 166, 110, 24));
    connect(m_command3, &QPushButton::clicked, this, [this] { Command3_Click(); });

    // A supplied factory makes the detail pane; without one a text-based pane is used.
    HtmlPane* pane = m_services.htmlPanes != nullptr ? m_services.htmlPanes->create(m_services.shell, this)
                                                    : new TextHtmlPane(m_services.shell, this);
    pane->setObjectName(QStringLiteral("WebBrowser2"));
    pane->setGeometry(Margin, PaneTop, width() - 2 * Margin, height() - PaneTop - StatusHeight);
    m_webBrowser2 = pane;

    m_statusBar1 = new QStatusBar(this);
    m_statusBar1->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar1->setSizeGripEnabled(false);
    m_panel1 = new QLabel(m_statusBar1);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    // The names come from the web service: shown as they are, never read as markup.
    m_panel1->setTextFormat(Qt::PlainText);
    m_statusBar1->addWidget(m_panel1, 1);
}

// Runs once. The constructor calls it, and m_loaded turns later calls into no-ops. Checks on the
// main window pause here and resume in Form_QueryUnload.
void BestsellerWindow::Form_Load()
{
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    guarded(m_services.report, QStringLiteral("Form_Load"), [&] {
        m_services.main.pauseChecks();
        for (const Genre& genre : CategoryTable()) {
            m_combo1->addItem(genre.name);
        }
        // No genre is selected at first, so the placeholder shows until the user picks one.
        m_combo1->setCurrentIndex(-1);
        m_webBrowser2->navigateBlank();
        // The every-genre index, as the member starts with; a genre choice replaces it.
        m_searchIndex = QStringLiteral("Blended");
        setWindowIcon(m_services.main.windowWidget()->windowIcon());
        setWindowTitle(Caption);
    });
}

// Called only from closeEvent once no request is running; undoes the pause of Form_Load.
void BestsellerWindow::Form_QueryUnload()
{
    guarded(m_services.report, QStringLiteral("Form_QueryUnload"), [&] {
        // Checking resumes with a full interval.
        m_services.state.ElapsedSec = 0;
        m_services.main.resumeChecks();
    });
}

void BestsellerWindow::closeEvent(QCloseEvent* event)
{
    // A request in progress lets events run; the window goes once it is over.
    if (m_busy) {
        // EnableClick sees this flag and posts the close again once the running handler has
        // finished.
        m_closeWanted = true;
        event->ignore();
        return;
    }
    Form_QueryUnload();
    event->accept();
}

void BestsellerWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

// Watches only List1's viewport and never consumes an event; the list still gets every one.
bool BestsellerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list1->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_list1SecondClick = true;
        } else if (event->type() == QEvent::MouseButtonPress) {
            m_list1SecondClick = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sizes are computed in twips. For example, a window 14400 twips wide gives a result list 10845
// wide and a pane 13725 wide. A window no more than 3270 twips high leaves the pane's height
// unchanged. The list's height never changes here.
void BestsellerWindow::Form_Resize()
{
    guarded(m_services.report, QStringLiteral("Form_Resize"), [&] {
        const double w = Twips::fromPixels(width());
        const double h = Twips::fromPixels(height());
        // Each size only when it is positive: a window too small for a control leaves it as it was.
        if (w - 3555 > 0) {
            m_listView1->resize(Twips::toPixels(w - 3555), m_listView1->height());
        }
        if (w - 675 > 0) {
            m_webBrowser2->resize(Twips::toPixels(w - 675), m_webBrowser2->height());
        }
        if (h - 3015 - 255 > 0) {
            m_webBrowser2->resize(m_webBrowser2->width(), Twips::toPixels(h - 3015 - 255));
        }
        // Panel 1 stretches over the whole bar, which spans the window's inner width.
        m_statusBar1->setGeometry(0, height() - StatusHeight, width(), StatusHeight);
    });
}

// m_busy is set first, so a close from here until EnableClick is deferred. The pane shows the
// loading text while controls are greyed.
void BestsellerWindow::DisableClick()
{
    guarded(m_services.report, QStringLiteral("DisableClick"), [&] {
        m_busy = true;
        m_webBrowser2->setBodyHtml(Loading);
        for (QWidget* w : std::initializer_list<QWidget*>{m_combo1, m_list1, m_txtSearchBox, m_cmdSearch, m_listView1,
                 m_command1, m_command2, m_command3, m_command4}) {
            w->setEnabled(false);
        }
    });
}

// m_busy is cleared outside guarded, so a failure while re-enabling still ends the busy state. A
// deferred close is posted through a zero timer rather than run here, so the window is deleted
// only after the calling handler has returned.
void BestsellerWindow::EnableClick(int mode)
{
    guarded(m_services.report, QStringLiteral("EnableClick"), [&] {
        for (QWidget* w : std::initializer_list<QWidget*>{m_combo1, m_list1, m_txtSearchBox, m_cmdSearch, m_listView1,
                 m_command1, m_command2, m_command3, m_command4}) {
            w->setEnabled(true);
        }
        // Mode 1 comes from ListView1_Click, which has just written the detail page and must not
        // have it replaced.
        if (mode != 1) {
            m_webBrowser2->setBodyHtml(Loaded);
        }
    });
    m_busy = false;
    if (m_closeWanted) {
        m_closeWanted = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// Called after every guarded handler; when EnableClick already ran, m_busy is false and nothing
// happens.
void BestsellerWindow::endRequest(int mode)
{
    // A failure in the request's preparation (a setting that is no number, say) ends the handler
    // before its EnableClick: without this the window would refuse to close and keep the checks
    // paused.
    if (m_busy) {
        EnableClick(mode);
    }
}

// With crumbs "A", "B", "C" and m_level 1, mode 1 writes "A>B>". Mode 0 appends only
// m_crumbs[m_level] to the panel's current text, giving "A>B>C>" after a step down to level 2.
// Both branches stop at the end of m_crumbs.
void BestsellerWindow::ShowStatusBar(int mode)
{
    guarded(m_services.report, QStringLiteral("ShowStatusBar"), [&] {
        if (mode == 1) {
            QString text;
            for (int i = 0; i <= m_level && i < static_cast<int>(m_crumbs.size()); ++i) {
                text += m_crumbs[static_cast<size_t>(i)].name + QLatin1Char('>');
            }
            m_panel1->setText(text);
        } else if (m_level < static_cast<int>(m_crumbs.size())) {
            m_panel1->setText(m_panel1->text() + m_crumbs[static_cast<size_t>(m_level)].name + QLatin1Char('>'));
        }
    });
}

// Replaces the list's entries; each keeps its node id under Qt::UserRole, which List1_Click reads
// back.
void BestsellerWindow::fillSubCategories(const std::vector<SubCategory>& found)
{
    m_list1->clear();
    for (const SubCategory& entry : found) {
        // The id travels with the entry: choosing it never depends on what the cache could hold.
        auto* item = new QListWidgetItem(entry.name, m_list1);
        item->setData(Qt::UserRole, entry.id);
    }
}

// Chooses a genre. GetNodeID gives its node id and search index, and the service is asked for its
// sub-categories. Unless that fails, the window takes on the genre, clears keywords, resets page
// and breadcrumb to level 0 and loads page 1 of the genre's listing.
void BestsellerWindow::Combo1_Click()
{
    guarded(m_services.report, QStringLiteral("Combo1_Click"), [&] {
        DisableClick();
        const QString genre = m_combo1->currentText();
        // An empty text means no genre is chosen; the controls come back without a request.
        if (genre.isEmpty()) {
            EnableClick(0);
            return;
        }
        // A copy: GetNodeID writes the genre's index into it, and m_searchIndex takes it only
        // after the lookup.
        QString index = m_searchIndex;
        const QString node = GetNodeID(genre, QString(), index);
        std::vector<SubCategory> found;
        if (m_requests.GetBrowseNode(node, found) == EcsAnswer::Failed) {
            // The combo shows the genre chosen before again, or nothing when none was chosen yet.
            m_combo1->setCurrentIndex(m_genreIndex);
            EnableClick(0);
            return;
        }
        m_genreIndex = m_combo1->currentIndex();
        m_searchIndex = index;
        m_nodeId = node;
        m_keywords.clear();
        m_page = 1;
        m_crumbs = {Crumb{genre, node}};
        m_level = 0;
        ShowStatusBar(1);
        fillSubCategories(found);
        DisplayBestSeller(node, QString(), QString(), 0, 1);
        EnableClick(0);
    });
    endRequest(0);
}

// Steps one level down into the clicked sub-category, using the id stored with the item.
void BestsellerWindow::List1_Click()
{
    guarded(m_services.report, QStringLiteral("List1_Click"), [&] {
        DisableClick();
        const QList<QListWidgetItem*> selected = m_list1->selectedItems();
        // Falls back to the current item when nothing is selected. With neither, the id is empty
        // and the handler ends with the controls enabled again.
        QListWidgetItem* item = selected.isEmpty() ? m_list1->currentItem() : selected.front();
        const QString id = item ? item->data(Qt::UserRole).toString() : QString();
        if (id.isEmpty()) {
            EnableClick(0);
            return;
        }
        const QString name = item->text();
        std::vector<SubCategory> found;
        if (m_requests.GetBrowseNode(id, found) == EcsAnswer::Failed) {
            EnableClick(0);
            return;
        }
        ++m_level;
        // Drops crumbs below the parent of the new level, then appends the chosen one. For
        // example, at level 1 with three crumbs, the level becomes 2, the crumbs shrink to 2 and
        // the choice becomes the third.
        m_crumbs.resize(static_cast<size_t>(m_level));
        m_crumbs.push_back(Crumb{name, id});
        ShowStatusBar(0);
        m_nodeId = id;
        m_keywords.clear();
        m_page = 1;
        fillSubCategories(found);
        DisplayBestSeller(id, QString(), QString(), 0, 1);
        EnableClick(0);
    });
    endRequest(0);
}

// Keywords are percent-encoded once here. The encoded form is kept in m_keywords, and
// Command1_Click reuses it for later pages.
void BestsellerWindow::cmdSearch_Click()
{
    guarded(m_services.report, QStringLiteral("cmdSearch_Click"), [&] {
        DisableClick();
        const QString keywords = UrlEncodeUtf8(m_txtSearchBox->text());
        if (DisplayBestSeller(m_nodeId, keywords, QString(), 0, 1) == EcsAnswer::Answered) {
            m_keywords = keywords;
            m_page = 1;
        }
        EnableClick(0);
    });
    endRequest(0);
}

// Asks for the page after m_page with the same node and keywords. A page above 1 appends rows, and
// m_page advances only on an answer, so a failed page is asked for again next time.
void BestsellerWindow::Command1_Click()
{
    guarded(m_services.report, QStringLiteral("Command1_Click"), [&] {
        DisableClick();
        const int next = m_page + 1;
        if (DisplayBestSeller(m_nodeId, m_keywords, QString(), 0, next) == EcsAnswer::Answered) {
            m_page = next;
        }
        EnableClick(0);
    });
    endRequest(0);
}

void BestsellerWindow::Command2_Click()
{
    guarded(m_services.report, QStringLiteral("Command2_Click"), [&] {
        DisableClick();
        const int row = selectedRow();
        // Row 0 means no result is selected; without a windows port the button does nothing.
        if (row > 0 && m_services.ports.windows != nullptr) {
            // The add-item dialog's address box takes an ASIN as well as an address.
            m_services.ports.windows->openAddItemDialog(m_rows[static_cast<size_t>(row - 1)].data.asin);
        }
        EnableClick(0);
    });
    endRequest(0);
}

// Copies the pane's current markup into a new browser window. Nothing is fetched, so the controls
// stay enabled.
void BestsellerWindow::Command3_Click()
{
    guarded(m_services.report, QStringLiteral("Command3_Click"), [&] {
        // A browser window of its own, which outlives the tool; the markup came from the web
        // service, so scripts stay off there as in the pane.
        BrowserWindow* window = m_services.browserWindows.open();
        if (window == nullptr) {
            return; // the user has been told why
        }
        window->setScriptsEnabled(false);
        window->setVisible(true);
        window->Navigate2(QStringLiteral("about:blank"));
        window->setBodyHtml(m_webBrowser2->bodyHtml());
        window->setVisible(true);
    });
}

// Goes back one level. It asks again for the parent crumb's sub-categories and, unless that fails,
// cuts the breadcrumb back to it and reloads page 1 of its listing. At level 0 there is nothing
// above, so nothing is disabled.
void BestsellerWindow::Command4_Click()
{
    guarded(m_services.report, QStringLiteral("Command4_Click"), [&] {
        if (m_level <= 0) {
            return;
        }
        DisableClick();
        const int level = m_level - 1;
        // Level 0 is the genre, whose id the table gave when it was chosen (empty for every genre).
        const Crumb target = m_crumbs[static_cast<size_t>(level)];
        std::vector<SubCategory> found;
        if (m_requests.GetBrowseNode(target.id, found) == EcsAnswer::Failed) {
            EnableClick(0);
            return;
        }
        m_level = level;
        // For example, going back from level 2 gives level 1 and keeps crumbs 0 and 1.
        m_crumbs.resize(static_cast<size_t>(level) + 1);
        ShowStatusBar(1);
        m_nodeId = target.id;
        m_keywords.clear();
        m_page = 1;
        fillSubCategories(found);
        DisplayBestSeller(target.id, QString(), QString(), 0, 1);
        EnableClick(0);
    });
    endRequest(0);
}

// The ASIN picks the mode. With an ASIN, the product's reviews are appended to row `row`'s
// fragment and page is ignored. Without one, one page of the listing is fetched and turned into
// rows. The answer is Failed when the request failed or guarded stopped the body early.
EcsAnswer BestsellerWindow::DisplayBestSeller(
    const QString& nodeId, const QString& keywords, const QString& asin, int row, int page)
{
    EcsAnswer answer = EcsAnswer::Failed;
    guarded(m_services.report, QStringLiteral("DisplayBestSeller"), [&] {
        // A fresh document per call, so nothing of an earlier answer stays in it.
        XmlDocument doc(m_services.session);
        if (!asin.isEmpty()) {
            answer = m_requests.fetch(BestsellerRequests::reviewsPath(asin), doc);
            // The range check keeps a row number that no longer exists after a list reset from
            // indexing m_rows.
            if (answer == EcsAnswer::Answered && row >= 1 && row <= static_cast<int>(m_rows.size())) {
                m_rows[static_cast<size_t>(row - 1)].reviews += Bestseller::readReviews(doc);
            }
            return;
        }
        // Page 0 is read as 1, which also clears the list below.
        const int p = page == 0 ? 1 : page;
        answer = m_requests.fetch(BestsellerRequests::listingPath(nodeId, m_searchIndex, keywords, p), doc);
        if (answer != EcsAnswer::Answered) {
            return;
        }
        std::vector<Bestseller::ResultRow> found
            = Bestseller::readListing(doc, !keywords.isEmpty(), store(), [this] { m_services.clock.doEvents(); });
        // Page 1 replaces the list and m_rows together; later pages append to both.
        if (p == 1) {
            m_listView1->clear();
            m_rows.clear();
        }
        // Row numbers run on from the rows already listed: one row per item, so they stay in step.
        for (Bestseller::ResultRow& data : found) {
            auto* item = new QTreeWidgetItem(m_listView1);
            item->setText(ColTitle, data.title);
            item->setText(ColImgUrl, data.imgUrl);
            item->setText(ColAsin, data.asin);
            item->setText(ColUrl, data.url);
            item->setText(ColAuthor, data.authorColumn());
            item->setText(ColDate, data.date);
            item->setText(ColPrice, data.price);
            item->setText(ColAvailability, data.availability);
            m_rows.push_back(Row{std::move(data), QString(), false});
        }
    });
    return answer;
}

// Shows the selected row's detail page, fetching its reviews first if they have not been read.
// EnableClick(1) then leaves that page in the pane instead of the finished text.
void BestsellerWindow::ListView1_Click()
{
    guarded(m_services.report, QStringLiteral("ListView1_Click"), [&] {
        DisableClick();
        m_webBrowser2->navigateBlank();
        m_webBrowser2->setBodyHtml(Loading);
        const int r = selectedRow();
        if (r > 0) {
            Row& row = m_rows[static_cast<size_t>(r - 1)];
            // Reviews are asked for once per row; a request that failed is asked again next time.
            if (!row.reviewsRead) {
                row.reviews.clear();
                const EcsAnswer answer = DisplayBestSeller(QString(), QString(), row.data.asin, r, 0);
                // Only Failed is asked again; an InvalidNode answer counts as read, with whatever
                // reviews it gave.
                row.reviewsRead = answer != EcsAnswer::Failed;
            }
            m_webBrowser2->setBodyHtml(Bestseller::detailPage(row.data, store(), row.reviews));
        }
        EnableClick(1);
    });
    endRequest(1);
}

// Opens the product page of the selected row through the shell, with the store address from the
// settings.
void BestsellerWindow::ListView1_DblClick()
{
    guarded(m_services.report, QStringLiteral("ListView1_DblClick"), [&] {
        const int r = selectedRow();
        if (r > 0) {
            const QString& asin = m_rows[static_cast<size_t>(r - 1)].data.asin;
            m_services.shell.open(Bestseller::productPageAddress(store(), asin));
        }
    });
}

// Clears only the minimized bit, so a maximized window stays maximized, then shows, raises and
// focuses it.
void BestsellerWindow::showWindow()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// 1-based; a row outside m_rows gives an empty fragment.
QString BestsellerWindow::reviewsOf(int row) const
{
    if (row < 1 || row > static_cast<int>(m_rows.size())) {
        return {};
    }
    return m_rows[static_cast<size_t>(row - 1)].reviews;
}

int BestsellerWindow::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_listView1->selectedItems();
    if (selected.isEmpty()) {
        return 0;
    }
    // The last selected wins, as in a list that allowed several.
    const int index = m_listView1->indexOfTopLevelItem(selected.back());
    // An index past m_rows, such as an item that has no row, counts as no selection.
    return index >= 0 && index < static_cast<int>(m_rows.size()) ? index + 1 : 0;
}

// Read from the settings on each call, so a changed store applies to the next page or link built.
QString BestsellerWindow::store()
{
    return m_services.settings.sGet_ini(Keys::HostStore);
}
