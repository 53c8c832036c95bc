#pragma once

#include <QFile>
#include <QString>

// The program's log, tolvaren.log in the application folder: one timestamped UTF-8 line per
// event. When it grows past its limit it moves to tolvaren.log.1 (replacing an older one) and
// a new file starts, so the log never takes more than twice the limit.
class Log
{
public:
    explicit Log(QString path, qint64 maxBytes = 1024 * 1024);
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // `kind` is a short word (start, stop, msgbox, error, balloon, pass, order).
    void write(const QString& kind, const QString& text);

    const QString& path() const { return m_path; }

private:
    void rotateIfNeeded(qint64 incoming);

    QString m_path;
    qint64 m_maxBytes;
    QFile m_file;
};
