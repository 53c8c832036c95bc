/*
 * Forwards each purchase port call: orders and the maker's site go to the driver, and test orders
 * go to the test-order runner that shares that same driver.
 */
#include "purchase/PurchaseService.h"

// The driver and the test order are given the member copy of the context, not the argument, so the
// references they keep stay valid after the constructor returns.
PurchaseService::PurchaseService(PurchaseContext context)
    : m_ctx(context)
    , m_driver(m_ctx)
    , m_testOrder(m_ctx, m_driver)
{
}

PurchaseResult PurchaseService::GetBUy(const QString& address, const QString& name, std::int16_t quantity,
    bool oneClick, bool cartOnly)
{
    return m_driver.GetBUy(address, name, quantity, oneClick, cartOnly);
}

void PurchaseService::TryBUying(const QString& name, const QString& address)
{
    m_testOrder.TryBUying(name, address);
}

void PurchaseService::GOHome()
{
    m_driver.GOHome();
}
