#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// The two ways the check pass can learn whether a product can be had ("Config"/"SOURCE").
namespace CheckSource {

// The store's lite product query: one small answer per product.
inline const QString Lite = QStringLiteral("LITE");
// The product page itself, read by the headless engine: works where the query has been retired,
// at the price of a whole page per product.
inline const QString Page = QStringLiteral("PAGE");

inline QStringList names()
{
    return {Lite, Page};
}

// A stored value names the page source only when it says so (any case, blanks around it
// ignored); anything else, a hand-edited typo included, keeps the lite query.
inline bool isPage(const QString& stored)
{
    return stored.trimmed().compare(Page, Qt::CaseInsensitive) == 0;
}

// "Config"/"PAGEGAP": any whole number of seconds from 0 up.
inline bool validPageGap(std::int16_t seconds)
{
    return seconds >= 0;
}

} // namespace CheckSource
