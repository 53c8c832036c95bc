/*
 * Writes one line of kind "order" to the context's log, or nothing when no log is set.
 */
#include "purchase/PurchaseContext.h"

#include "core/Log.h"

void PurchaseContext::logOrder(const QString& text) const
{
    if (log != nullptr) {
        log->write(QStringLiteral("order"), text);
    }
}
