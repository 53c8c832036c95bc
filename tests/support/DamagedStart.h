#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Application folders whose list.txt cannot be read whole, with the list.txt the program must
// never lose.
struct DamagedStart
{
    const char* name;
    QByteArray ini;      // tolvaren.ini, empty for none
    QByteArray list;     // list.txt as the user had it
    QByteArray shown;    // list.txt the program writes back: what it showed, empty when it varies
    bool reportedAtLoad; // the load itself reports an error (else the user hears of it at the first save)
};

std::vector<DamagedStart> damagedStarts();

// Settings files with one number that cannot be read: start-up goes on with its default.
struct BadSetting
{
    const char* name;
    QByteArray ini;
    const char* key;      // how the report names the key: "[Config] Interval"
    const char* fallback; // the default used instead
};

std::vector<BadSetting> badSettings();

// A file of tests/data.
QByteArray testData(const QString& name);

// The six products of the sample list; `badState` replaces the third row's state line.
QByteArray sixProducts(const QByteArray& thirdState = "0");

// The files named list.txt.damaged-* in `folder`.
QStringList keptCopies(const QString& folder);
