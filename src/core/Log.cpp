#include "core/Log.h"

#include <QDateTime>
#include <QFileInfo>

Log::Log(QString path, qint64 maxBytes)
    : m_path(std::move(path))
    , m_maxBytes(maxBytes)
    , m_file(m_path)
{
}

void Log::rotateIfNeeded(qint64 incoming)
{
    const qint64 size = m_file.isOpen() ? m_file.size() : QFileInfo(m_path).size();
    if (size + incoming <= m_maxBytes || size == 0) {
        return;
    }
    m_file.close();
    const QString old = m_path + QLatin1String(".1");
    QFile::remove(old);
    QFile::rename(m_path, old);
}

void Log::write(const QString& kind, const QString& text)
{
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" | "));
    flat.replace(QLatin1Char('\n'), QLatin1String(" | "));
    flat.replace(QLatin1Char('\r'), QLatin1String(" | "));
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
                                + kind + QLatin1Char(' ') + flat + QLatin1Char('\n'))
                                .toUtf8();
    rotateIfNeeded(line.size());
    // A new log is its owner's only: it tells what was watched, ordered and mailed to whom.
    if (!m_file.isOpen()
        && !m_file.open(QIODevice::Append | QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return; // a log that cannot be written must not stop the program
    }
    m_file.write(line);
    m_file.flush();
}
