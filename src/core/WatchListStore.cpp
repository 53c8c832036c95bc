#include "core/WatchListStore.h"

#include "core/ErrorReport.h"
#include "core/ListFile.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/VbConvert.h"
#include "core/WatchListModel.h"
#include "platform/Dialogs.h"
#include "platform/SafeFile.h"

#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>

#include <algorithm>
#include <cmath>

int Twips::toPixels(double twips)
{
    // Sizes from the settings file can be any single; keep the result a sane int.
    constexpr double limit = 1 << 24;
    return static_cast<int>(std::lround(std::clamp(twips / PerPixel, -limit, limit)));
}

WatchListStore::WatchListStore(WatchListModel& model, Settings& settings, ErrorReport& report, QString listPath)
    : m_model(model)
    , m_settings(settings)
    , m_report(report)
    , m_listPath(std::move(listPath))
{
}

bool WatchListStore::ListSave()
{
    return guarded(m_report, QStringLiteral("ListSave"), [&] {
        if (!m_whole) {
            keepUnreadFile();
        }
        const SafeFile::Result written = SafeFile::write(m_listPath, ListFile::serialize(m_model.items()));
        if (written.outcome == SafeFile::Outcome::WriteFailed) {
            throw RuntimeError(ErrNo::DeviceIo);
        }
        if (!written.ok()) {
            throw RuntimeError(ErrNo::PathFileAccess);
        }
        if (const QString note = written.notAtomicNote(m_listPath); !note.isEmpty() && m_report.log() != nullptr) {
            m_report.log()->write(QStringLiteral("file"), note);
        }
    });
}

void WatchListStore::ListLoad()
{
    guarded(m_report, QStringLiteral("ListLoad"), [&] {
        QFile file(m_listPath);
        if (!file.exists()) {
            m_whole = true;
            return;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            throw RuntimeError(ErrNo::PathFileAccess);
        }
        ListFile::ParseResult parsed = ListFile::parse(file.readAll());
        m_model.append(parsed.items);
        if (parsed.error) {
            throw *parsed.error;
        }
        // A last record cut short would be written back with blank fields, which the file
        // cannot hold; keep the original as for any other incomplete read.
        m_whole = !parsed.endedInsideRecord;
    });
}

void WatchListStore::keepUnreadFile()
{
    QFile original(m_listPath);
    if (!original.exists()) {
        m_whole = true;
        return;
    }
    // Never overwrite an earlier copy: each failed start keeps its own.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = m_listPath + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(copy); ++n) {
        copy = m_listPath + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    }
    if (!original.copy(copy)) {
        // Without the copy the save would destroy what the load could not read.
        throw RuntimeError(ErrNo::PathFileAccess);
    }
    m_whole = true;
    m_keptCopy = copy;
    const QString text = QStringLiteral("リストを最後まで読み込めなかったため、元の list.txt を次の名前で保存しました。\r\n")
        + QDir::toNativeSeparators(copy);
    if (Log* log = m_report.log()) {
        log->write(QStringLiteral("list"), QStringLiteral("kept the unread list.txt as ") + copy);
    }
    m_report.dialogs().messageBox({text, {}, MsgButtons::Ok, MsgIcon::Exclamation, MsgResult::Ok});
}

void WatchListStore::ListViewSizeSave(const QHeaderView& header)
{
    guarded(m_report, QStringLiteral("ListViewSizeSave"), [&] {
        for (int column = 1; column <= 4; ++column) {
            const auto twips = static_cast<float>(Twips::fromPixels(header.sectionSize(column - 1)));
            m_settings.sSet_ini(Keys::listViewSection(), Keys::listViewSizeKey(column), Vb::singleToText(twips));
        }
    });
}

void WatchListStore::ListViewLoad(QHeaderView& header)
{
    guarded(m_report, QStringLiteral("ListViewLoad"), [&] {
        for (int column = 1; column <= 4; ++column) {
            const auto present = static_cast<float>(Twips::fromPixels(header.sectionSize(column - 1)));
            const QString stored = m_settings.sGet_ini(
                Keys::listViewSection(), Keys::listViewSizeKey(column), Vb::singleToText(present));
            const float twips = Vb::toSingle(stored);
            if (twips < 0) {
                throw RuntimeError(ErrNo::InvalidCall);
            }
            header.resizeSection(column - 1, Twips::toPixels(twips));
        }
    });
}
