#include "support/DamagedStart.h"

#include <QDir>

#include <random>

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

std::vector<DamagedStart> damagedStarts()
{
    std::mt19937 random(20261212);
    QByteArray noise(300 * 1024, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random() & 0xFF);
    }
    return {
        // A size no single can hold stops start-up before the load.
        {"too large size", "[FORM]\r\nWIDTH=1E+39\r\n", sixProducts(), "\r\n"},
        {"bad interval", "[Config]\r\nInterval=40000\r\n", sixProducts(), "\r\n"},
        {"bad state line", {}, sixProducts("x"),
            "Product 1\r\nhttps://shop.test/exec/obidos/ASIN/B000000001/\r\n1\r\nB000000001\r\nCheck\r\n0\r\n"
            "Product 2\r\nhttps://shop.test/exec/obidos/ASIN/B000000002/\r\n1\r\nB000000002\r\nCheck\r\n0\r\n"
            "Product 3\r\nhttps://shop.test/exec/obidos/ASIN/B000000003/\r\n1\r\nB000000003\r\nCheck\r\n0\r\n\r\n"},
        {"random bytes", {}, noise, {}},
    };
}

QStringList keptCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("list.txt.damaged-*")}, QDir::Files, QDir::Name);
}
