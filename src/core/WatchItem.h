#pragma once

#include <QString>

// One product of the watch list: what list.txt holds of a row. Two rows may hold the same
// product; which row is which, while the program runs, is the list's row identity
// (WatchListModel::idAt), not the content or the position.
struct WatchItem
{
    QString name;     // display name
    QString url;      // product address, ending in "/"
    QString quantity; // as text; converted only when ordering
    QString asin;
    QString mode;     // "Check", "Buy", "Cart" or "1-Click"
    int state = 0;    // 0 not reported, 1 availability reported, 2 purchase run completed

    bool operator==(const WatchItem&) const = default;
};

namespace WatchMode {
inline const QString Check = QStringLiteral("Check");
inline const QString Buy = QStringLiteral("Buy");
inline const QString Cart = QStringLiteral("Cart");
inline const QString OneClick = QStringLiteral("1-Click");
} // namespace WatchMode
