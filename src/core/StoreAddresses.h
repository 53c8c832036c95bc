#pragma once

#include <QString>

// Addresses of the store's pages that more than one part of the program builds.
namespace StoreAddresses {

// Appended to a product address (which ends in "/") to open the page through the associate path.
inline const QString AssociatePath = QStringLiteral("quorvane-22/ref=nosim");

// The path of a product's page on the store's host, ending in "/".
inline QString productPath(const QString& asin)
{
    return QStringLiteral("/exec/obidos/ASIN/") + asin + QLatin1Char('/');
}

// The ASIN a product address names (the part after "/exec/obidos/ASIN/"); empty when the
// address is not a product address.
inline QString asinOf(const QString& productAddress)
{
    const QString marker = QStringLiteral("/exec/obidos/ASIN/");
    const qsizetype at = productAddress.indexOf(marker);
    if (at < 0) {
        return {};
    }
    const qsizetype start = at + marker.size();
    const qsizetype end = productAddress.indexOf(QLatin1Char('/'), start);
    return end < 0 ? QString() : productAddress.mid(start, end - start);
}

} // namespace StoreAddresses
