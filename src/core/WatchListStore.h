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
    bool ListSave();
    // Appends the rows stored in list.txt; a missing file adds nothing and says nothing.
    void ListLoad();

    // Column widths of the first four columns, in twips.
    void ListViewSizeSave(const QHeaderView& header);
    void ListViewLoad(QHeaderView& header);

    const QString& listPath() const { return m_listPath; }

private:
    WatchListModel& m_model;
    Settings& m_settings;
    ErrorReport& m_report;
    QString m_listPath;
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
