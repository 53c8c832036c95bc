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

} // namespace StoreAddresses
