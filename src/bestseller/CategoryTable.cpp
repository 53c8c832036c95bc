/*
 * Holds the fixed genre table the bestseller tool lists and looks genres up in it by exact name.
 * GetNodeID turns a chosen name into its browse-node id and search index, with a fallback id for
 * names outside the table.
 */
#include "bestseller/CategoryTable.h"

// The static table is built on the first call; the reference, and the pointers findGenre hands
// out, stay valid for the rest of the run.
const std::vector<Genre>& CategoryTable()
{
    // "ホーム＆キッチン" and "おもちゃ＆ホビー" carry the full-width ampersand, "ヘルス&ビューティー"
    // the ASCII one: the names are matched exactly.
    static const std::vector<Genre> table{
        {QStringLiteral("全て"), QString(), QStringLiteral("Blended")},
        {QStringLiteral("和書"), QStringLiteral("465610"), QStringLiteral("Books")},
        {QStringLiteral("洋書"), QStringLiteral("52033011"), QStringLiteral("ForeignBooks")},
        {QStringLiteral("エレクトロニクス"), QStringLiteral("3210991"), QStringLiteral("Electronics")},
        {QStringLiteral("ホーム＆キッチン"), QStringLiteral("3839151"), QStringLiteral("Kitchen")},
        {QStringLiteral("ミュージック"), QStringLiteral("562032"), QStringLiteral("Music")},
        {QStringLiteral("クラシック"), QStringLiteral("701040"), QStringLiteral("Classical")},
        {QStringLiteral("DVD"), QStringLiteral("562002"), QStringLiteral("Video")},
        {QStringLiteral("ソフトウェア"), QStringLiteral("637630"), QStringLiteral("Software")},
        {QStringLiteral("ゲーム"), QStringLiteral("637872"), QStringLiteral("VideoGames")},
        {QStringLiteral("おもちゃ＆ホビー"), QStringLiteral("13299531"), QStringLiteral("Toys")},
        {QStringLiteral("スポーツ"), QStringLiteral("14304371"), QStringLiteral("SportingGoods")},
        {QStringLiteral("ヘルス&ビューティー"), QStringLiteral("160384011"), QStringLiteral("HealthPersonalCare")},
    };
    return table;
}

// A linear search that returns the first entry whose name matches exactly; matching is case- and
// width-sensitive.
const Genre* findGenre(const QString& name)
{
    for (const Genre& genre : CategoryTable()) {
        if (genre.name == name) {
            return &genre;
        }
    }
    return nullptr;
}

// For the every-genre entry it returns an empty id and sets searchIndex to "Blended". For a name
// not in the table it returns fallbackId and leaves searchIndex as it was.
QString GetNodeID(const QString& name, const QString& fallbackId, QString& searchIndex)
{
    if (const Genre* genre = findGenre(name)) {
        searchIndex = genre->searchIndex;
        return genre->nodeId;
    }
    return fallbackId;
}
