#pragma once

#include <QString>

class ErrorReport;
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
    // When the list was not read whole (start-up stopped before the load, or the load stopped
    // early or ended inside a record), the first save first keeps the file as it was, beside
    // it, and tells the user where; a save that cannot keep that copy writes nothing.
    bool ListSave();
    // Appends the rows stored in list.txt; a missing file adds nothing and says nothing.
    void ListLoad();

    // True once list.txt has been read whole (or there was none), or its earlier content has
    // been kept aside: from then on a save loses nothing the user had.
    bool holdsWholeList() const { return m_whole; }
    // Where the last save kept the earlier file; empty when it kept none.
    const QString& keptCopy() const { return m_keptCopy; }

    // Column widths of the first four columns, in twips.
    void ListViewSizeSave(const QHeaderView& header);
    void ListViewLoad(QHeaderView& header);

    const QString& listPath() const { return m_listPath; }

private:
    WatchListModel& m_model;
    Settings& m_settings;
    ErrorReport& m_report;
    QString m_listPath;
    bool m_whole = false;
    QString m_keptCopy;

    void keepUnreadFile();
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
