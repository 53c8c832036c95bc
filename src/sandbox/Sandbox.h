#pragma once

#include "sandbox/Catalogue.h"
#include "sandbox/EcsAnswers.h"
#include "sandbox/HttpServer.h"
#include "sandbox/SandboxStore.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>

class MailSink;

// Every outside party the program talks to, on one loopback HTTP server, from a catalogue: the
// lite product query ("/onca/xml3"), the E-Commerce service ("/onca/xml") with generated
// pictures, the store's pages, the maker's version file and pages, and pages of its own that
// show what it received ("/orders", "/orders.json", "/mail").
class Sandbox
{
public:
    // `mail` (may be null) is listed on "/mail"; it must outlive the sandbox.
    Sandbox(HttpServer& server, Catalogue catalogue, const MailSink* mail = nullptr);
    // Stops the server: its handlers use this object.
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    SandboxStore& store() { return m_store; }
    const Catalogue& catalogue() const { return m_catalogue; }

    // What the lite query answers for the product's query number `query` (from 1): the body
    // and the HTTP status.
    struct LiteAnswer
    {
        int status = 200;
        QByteArray body;
    };
    LiteAnswer liteAnswer(const QString& asin, int query) const;

    QByteArray ordersJson() const;
    QByteArray ordersPage() const;
    QByteArray mailPage() const;

    // A picture for the product, drawn from its ASIN (PNG).
    static QByteArray picture(const QString& asin);
    // "￥ 1,980"
    static QString formattedPrice(int yen);

private:
    // What the product's page shows at a load (`asked`: a check's, counted as a query).
    SandboxStore::Availability pageAnswer(const QString& asin, bool asked);
    void serveLite();
    void serveEcs();
    void serveMaker();
    void serveOwnPages();
    Ecs::Item item(const Catalogue::Product& product) const;
    QByteArray listing(const QStringList& asins, int page, const QString& searchIndex) const;

    HttpServer& m_server;
    Catalogue m_catalogue;
    const MailSink* m_mail;
    SandboxStore m_store;
    Ecs::Service m_ecs;
    mutable std::mutex m_mutex;
    std::map<QString, int> m_queries; // queries so far (lite queries and checks' page loads), by ASIN
};
