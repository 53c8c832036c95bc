#pragma once

#include <QString>

#include <vector>

// One genre the bestseller tool offers: its name as shown, its browse-node id (empty for every
// genre at once) and the service's search index for it.
struct Genre
{
    QString name;
    QString nodeId;
    QString searchIndex;
};

// The genres in the order the tool lists them.
const std::vector<Genre>& CategoryTable();

// The genre of that exact name; null for any other name.
const Genre* findGenre(const QString& name);

// The node id for `name`: a genre's own id (and `searchIndex` becomes the genre's index; every
// genre at once has no id and searches "Blended"), or for any other name `fallbackId` with the
// index left as it is.
QString GetNodeID(const QString& name, const QString& fallbackId, QString& searchIndex);
