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
        QStringList unsaved;
        const QByteArray text = ListFile::serialize(m_model.items(), &unsaved);
        if (!m_whole) {
            keepUnreadFile(unsaved);
        }
        // A new list is its owner's only, like the settings; an existing one keeps its mode.
        const SafeFile::Result written = SafeFile::write(m_listPath, text,
            QFileInfo::exists(m_listPath)
                ? std::nullopt
                : std::optional<QFileDevice::Permissions>(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        if (written.outcome == SafeFile::Outcome::WriteFailed) {
            throw RuntimeError(ErrNo::DeviceIo);
        }
        if (!written.ok()) {
            throw RuntimeError(ErrNo::PathFileAccess);
        }
        if (const QString note = written.notAtomicNote(m_listPath); !note.isEmpty() && m_report.log() != nullptr) {
            m_report.log()->write(QStringLiteral("file"), note);
        }
        tellUnsavedNames(unsaved);
    });
}

QStringList WatchListStore::takeUntold(const QStringList& names)
{
    QStringList fresh;
    for (const QString& name : names) {
        if (!m_toldUnsaved.contains(name)) {
            fresh.append(name);
        }
    }
    m_toldUnsaved += fresh;
    if (Log* log = m_report.log(); log != nullptr && !fresh.isEmpty()) {
        log->write(QStringLiteral("list"),
            QStringLiteral("saved with \"?\" for characters code page 932 lacks: ") + fresh.join(QStringLiteral(" / ")));
    }
    return fresh;
}

void WatchListStore::tellUnsavedNames(const QStringList& names)
{
    const QStringList fresh = takeUntold(names);
    if (fresh.isEmpty()) {
        return;
    }
    m_report.dialogs().messageBox({unsavedNamesText(fresh), {}, MsgButtons::Ok, MsgIcon::Exclamation, MsgResult::Ok});
}

QString WatchListStore::unsavedNamesText(const QStringList& names)
{
    return QStringLiteral("次の商品の情報にシフトJISで保存できない文字があるため、list.txt では「?」に置き換えて保存しました。\r\n")
        + names.join(QStringLiteral("\r\n"));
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
        // cannot hold; bytes that did not decode, or names the saved file cannot hold, would be
        // written back as "?". Keep the original as for any other incomplete read.
        const QStringList unsaved = ListFile::namesTheFileCannotHold(parsed.items);
        Log* log = m_report.log();
        if (parsed.endedInsideRecord) {
            m_unreadReason = QStringLiteral("リストを最後まで読み込めなかったため");
        } else if (parsed.undecodable > 0) {
            m_unreadReason = QStringLiteral("list.txt に読めない文字があったため");
            if (log != nullptr) {
                log->write(QStringLiteral("list"),
                    QString::number(parsed.undecodable) + QStringLiteral(" byte sequences of list.txt could not be decoded"));
            }
        } else if (!unsaved.isEmpty()) {
            m_unreadReason = QStringLiteral("list.txt にシフトJISで保存できない文字があるため");
        }
        if (log != nullptr && parsed.utf8) {
            log->write(QStringLiteral("list"), QStringLiteral("list.txt read as UTF-8; it is saved as code page 932"));
        }
        m_whole = m_unreadReason.isEmpty();
    });
}

void WatchListStore::keepUnreadFile(const QStringList& unsaved)
{
    QFile original(m_listPath);
    if (!original.exists()) {
        m_whole = true;
        return;
    }
    // A file with no row in it (the two bytes of an empty list) has nothing to lose; copying it
    // at every start after a failed one would only pile up copies.
    if (original.open(QIODevice::ReadOnly)) {
        const ListFile::ParseResult held = ListFile::parse(original.readAll());
        original.close();
        if (held.items.empty() && held.undecodable == 0 && !held.error) {
            m_whole = true;
            return;
        }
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
    const QString reason = m_unreadReason.isEmpty() ? QStringLiteral("リストを最後まで読み込めなかったため") : m_unreadReason;
    QString text = reason + QStringLiteral("、元の list.txt を次の名前で保存しました。\r\n") + QDir::toNativeSeparators(copy);
    if (Log* log = m_report.log()) {
        log->write(QStringLiteral("list"), QStringLiteral("kept the unread list.txt as ") + copy);
    }
    // Names this save turns into "?" are told in the same message: the copy is where they stay whole.
    if (const QStringList fresh = takeUntold(unsaved); !fresh.isEmpty()) {
        text += QStringLiteral("\r\n\r\n") + unsavedNamesText(fresh);
    }
    m_report.dialogs().messageBox({text, {}, MsgButtons::Ok, MsgIcon::Exclamation, MsgResult::Ok});
}

void WatchListStore::ListViewSizeSave(const QHeaderView& header)
{
    guarded(m_report, QStringLiteral("ListViewSizeSave"), [&] {
        std::vector<SettingValue> widths;
        for (int column = 1; column <= 4; ++column) {
            const auto twips = static_cast<float>(Twips::fromPixels(header.sectionSize(column - 1)));
            widths.push_back({Keys::listViewSizeKey(column), Vb::singleToText(twips)});
        }
        // One rewrite, not one per column: the settings file may be large. As with every other
        // setting, a file that cannot be written simply keeps the old widths.
        m_settings.writeAll(widths);
    });
}

void WatchListStore::ListViewLoad(QHeaderView& header, NumberSettings& numbers)
{
    guarded(m_report, QStringLiteral("ListViewLoad"), [&] {
        for (int column = 1; column <= 4; ++column) {
            const auto present = static_cast<float>(Twips::fromPixels(header.sectionSize(column - 1)));
            const float twips = numbers.single(Keys::listViewSizeKey(column), Vb::singleToText(present),
                [](float width) { return width >= 0; });
            header.resizeSection(column - 1, Twips::toPixels(twips));
        }
    });
}
