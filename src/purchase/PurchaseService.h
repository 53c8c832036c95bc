/*
 * Exposes the purchase subsystem through PurchasePort and owns the context copy, the single driver
 * and the test-order runner built on them.
 */
#pragma once

#include "core/SubsystemPorts.h"
#include "purchase/PurchaseContext.h"
#include "purchase/PurchaseDriver.h"
#include "purchase/TestOrder.h"

// The purchase subsystem as the rest of the program calls it.
class PurchaseService final : public PurchasePort
{
public:
    explicit PurchaseService(PurchaseContext context);

    PurchaseResult GetBUy(const QString& address, const QString& name, std::int16_t quantity, bool oneClick,
        bool cartOnly) override;
    void TryBUying(const QString& name, const QString& address) override;
    void GOHome() override;

    PurchaseDriver& driver() { return m_driver; }

private:
    // Declared before the driver and the test order so it is constructed first; both keep
    // references to it.
    PurchaseContext m_ctx;
    PurchaseDriver m_driver;
    TestOrder m_testOrder;
};
