#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Application folders that make start-up or the list load stop early, with the list.txt the
// program must never lose.
struct DamagedStart
{
    const char* name;
    QByteArray ini;      // tolvaren.ini, empty for none
    QByteArray list;     // list.txt as the user had it
    QByteArray shown;    // list.txt the program writes back: what it showed, empty when it varies
};

std::vector<DamagedStart> damagedStarts();

// The six products of the sample list; `badState` replaces the third row's state line.
QByteArray sixProducts(const QByteArray& thirdState = "0");

// The files named list.txt.damaged-* in `folder`.
QStringList keptCopies(const QString& folder);
