// list.txt as the watch list is loaded from it: the tolerant reader, then what the program
// would save of the rows read, which must read back as the same rows.
//
// Input: the bytes of list.txt.

#include "FuzzSupport.h"

#include "core/ListFile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const ListFile::ParseResult read = ListFile::parse(Fuzz::bytesOf(data, size));
    for (const WatchItem& item : read.items) {
        if (item.state < 0 || item.state > 2) {
            Fuzz::fail("a row was read with a state other than 0, 1 or 2", QString::number(item.state));
        }
    }

    // A list read whole and saved again is the same list. (A row cut short, or a name code
    // page 932 cannot hold, is kept aside by the store before the first save instead.)
    if (read.error || read.endedInsideRecord || !ListFile::namesTheFileCannotHold(read.items).isEmpty()) {
        return 0;
    }
    const ListFile::ParseResult again = ListFile::parse(ListFile::serialize(read.items));
    if (again.error || again.endedInsideRecord || again.undecodable != 0 || again.items != read.items) {
        QString rows;
        for (const WatchItem& item : read.items) {
            rows += item.name + QLatin1Char('|') + item.url + QLatin1Char('|') + item.quantity + QLatin1Char('|')
                + item.asin + QLatin1Char('|') + item.mode + QLatin1Char('\n');
        }
        Fuzz::fail("a saved list does not read back as the rows saved", rows);
    }
    return 0;
}
