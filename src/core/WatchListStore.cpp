#include "core/WatchListStore.h"

#include "core/ErrorReport.h"
#include "core/ListFile.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/VbConvert.h"
#include "core/WatchListModel.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QHeaderView>

#include <cmath>

int Twips::toPixels(double twips)
{
    return static_cast<int>(std::lround(twips / PerPixel));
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
    });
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
