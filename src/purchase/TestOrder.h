#pragma once

#include <QString>

class PurchaseDriver;
struct PurchaseContext;

// The test order: a normal ordering run of a product (by default a fixed sample) that stops
// before the order button, shows the user the confirmation page and says how far it got.
class TestOrder
{
public:
    TestOrder(PurchaseContext& context, PurchaseDriver& driver);

    // Empty name and address: the sample product.
    void TryBUying(const QString& name, const QString& address);

private:
    void run(const QString& name, const QString& address);

    PurchaseContext& m_ctx;
    PurchaseDriver& m_driver;
};
