/*
 * Reads tests/data files for the fixture server and drives LoopbackClock's event rounds, which
 * first wait in real time for the network side to settle and then advance virtual time.
 */
#include "support/FixtureServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

QByteArray FixtureServer::dataFile(const QString& name)
{
    QFile f(QStringLiteral(TOLVAREN_TEST_DATA_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly)) {
        // A missing file gives an empty array, served as an empty page.
        return {};
    }
    return f.readAll();
}

void FixtureServer::file(const std::string& path, const QString& dataFileName, std::string contentType)
{
    page(path, dataFile(dataFileName), std::move(contentType));
}

void LoopbackClock::doEvents()
{
    ++eventsPumped;
    // Without `settled` there is no wait; after a 10 s timeout the report is made and events still
    // run.
    if (settled && !processEventsUntil(settled)) {
        reportUnsettled("the loopback network did not settle within 10 s of real time");
    }
    QCoreApplication::processEvents();
    // Virtual time advances only after the events ran; with the default msPerEvents of 0 a round
    // takes none.
    tick += msPerEvents;
}

bool processEventsUntil(const std::function<bool()>& done, int realMs)
{
    QElapsedTimer timer;
    timer.start();
    // `done` is checked before each round; the 1 ms sleep keeps the loop from spinning.
    while (!done()) {
        if (timer.elapsed() > realMs) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return true;
}
