#pragma once

#include <QString>
#include <QStringList>

class ErrorReport;
class NumberSettings;
class QHeaderView;
class Settings;
class WatchListModel;

// Keeps the watch list and its column widths between runs: list.txt and the "LISTVIEW" keys.
class WatchListStore
{
public:
    WatchListStore(WatchListModel& model, Settings& settings, ErrorReport& report, QString listPath);

    // Rewrites list.txt whole, through a temporary file and a rename, so a failed write keeps
    // the previous list (in a read-only folder a writable list.txt is rewritten in place, and
    // the log says so). Returns false (after the report) on failure.
    //
    // When the list was not read whole (start-up stopped before the load, the load stopped
    // early or ended inside a record, held bytes that could not be decoded, or names code page
    // 932 cannot hold), the first save first keeps the file as it was, beside it, and tells the
    // user where; a save that cannot keep that copy writes nothing. A file holding no row needs
    // no copy. Names written with "?" for characters code page 932 lacks are logged and told
    // once.
    bool ListSave();
    // Appends the rows stored in list.txt; a missing file adds nothing and says nothing.
    void ListLoad();

    // True once list.txt has been read whole (or there was none), or its earlier content has
    // been kept aside: from then on a save loses nothing the user had.
    bool holdsWholeList() const { return m_whole; }
    // Where the last save kept the earlier file; empty when it kept none.
    const QString& keptCopy() const { return m_keptCopy; }

    // Column widths of the first four columns, in twips, written in one rewrite of the settings
    // file. A stored width that cannot be read (or is negative) leaves that column as it is and
    // is noted in `numbers`; the others are still restored.
    void ListViewSizeSave(const QHeaderView& header);
    void ListViewLoad(QHeaderView& header, NumberSettings& numbers);

    const QString& listPath() const { return m_listPath; }

private:
    WatchListModel& m_model;
    Settings& m_settings;
    ErrorReport& m_report;
    QString m_listPath;
    bool m_whole = false;
    // Why the load was not whole, for the message that names the copy.
    QString m_unreadReason;
    QString m_keptCopy;
    QStringList m_toldUnsaved;

    void keepUnreadFile(const QStringList& unsaved);
    // The names not told before, now marked told and logged.
    QStringList takeUntold(const QStringList& names);
    void tellUnsavedNames(const QStringList& names);
    static QString unsavedNamesText(const QStringList& names);
};

// Screen units: 15 twips to a pixel at 96 dpi.
namespace Twips {
inline constexpr int PerPixel = 15;
inline double fromPixels(int pixels)
{
    return static_cast<double>(pixels) * PerPixel;
}
int toPixels(double twips);
} // namespace Twips
