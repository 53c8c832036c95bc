/*
 * Builds the damaged list.txt and settings cases that start-up tests run through, plus helpers to
 * read test data and find kept copies. sixProducts generates the sample list in the program's
 * record format, damagedStarts derives the broken variants from it or from tests/data, and
 * badSettings pairs each unreadable number with the name the report gives it and its fallback.
 */
#include "support/DamagedStart.h"

#include <QDir>
#include <QFile>

#include <random>

// Each record is six CRLF lines: name, URL, quantity, ASIN, mode, state; for i = 2 that is
// "Product 2", a URL ending "B000000002/", "1", "B000000002", "Check", "0". A blank line ends the
// list.
QByteArray sixProducts(const QByteArray& thirdState)
{
    QByteArray out;
    for (int i = 1; i <= 6; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "Product " + n + "\r\nhttps://shop.test/exec/obidos/ASIN/B00000000" + n + "/\r\n1\r\nB00000000" + n
            + "\r\nCheck\r\n" + (i == 3 ? thirdState : QByteArray("0")) + "\r\n";
    }
    return out + "\r\n";
}

QByteArray testData(const QString& name)
{
    QFile file(QStringLiteral(TOLVAREN_TEST_DATA_DIR "/") + name);
    // A missing file yields an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<DamagedStart> damagedStarts()
{
    // A fixed seed gives the same noise on every run, so a failure reproduces.
    std::mt19937 random(20261212);
    QByteArray noise(300 * 1024, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random() & 0xFF);
    }
    QByteArray cutShort = sixProducts();
    // The last record without its mode and state lines: no bad line, just the end of the file.
    cutShort.chop(QByteArrayLiteral("Check\r\n0\r\n\r\n").size());
    // For the bad state line, the expected write-back holds products 1 to 3 only, the third with
    // state "0", then the closing blank line.
    return {
        {"bad state line", {}, sixProducts("x"),
            "Product 1\r\nhttps://shop.test/exec/obidos/ASIN/B000000001/\r\n1\r\nB000000001\r\nCheck\r\n0\r\n"
            "Product 2\r\nhttps://shop.test/exec/obidos/ASIN/B000000002/\r\n1\r\nB000000002\r\nCheck\r\n0\r\n"
            "Product 3\r\nhttps://shop.test/exec/obidos/ASIN/B000000003/\r\n1\r\nB000000003\r\nCheck\r\n0\r\n\r\n",
            true},
        {"state 1.5", {}, testData(QStringLiteral("list/state-1.5.txt")), {}, true},
        {"random bytes", {}, noise, {}, true},
        {"last record cut short", {}, cutShort, {}, false},
        {"a byte code page 932 cannot decode", {}, testData(QStringLiteral("list/undecodable.txt")), {}, false},
        {"UTF-8 with a name code page 932 cannot hold", {}, testData(QStringLiteral("list/utf8-bom-euro.txt")), {},
            false},
    };
}

std::vector<BadSetting> badSettings()
{
    // Each entry: case name, settings file content, the key as the report names it, and the
    // fallback; the column width has an empty fallback.
    return {
        {"interval too large", testData(QStringLiteral("list/interval-99999.ini")), "[Config] Interval", "120"},
        {"size no single can hold", "[FORM]\r\nWIDTH=1E+39\r\n", "[FORM] WIDTH", "6510"},
        {"empty time-out", "[Config]\r\nCheckTimeup=\r\n", "[Config] CheckTimeup", "120"},
        {"page time-out no number", "[BROWSER]\r\nTIMEUP=two\r\n", "[BROWSER] TIMEUP", "120"},
        {"column width too large", "[LISTVIEW]\r\nSIZE2=1E+39\r\n", "[LISTVIEW] SIZE2", ""},
    };
}

QStringList keptCopies(const QString& folder)
{
    // Sorted by name.
    return QDir(folder).entryList({QStringLiteral("list.txt.damaged-*")}, QDir::Files, QDir::Name);
}
