/*
 * Integration tests for the sandbox in each of its roles. It answers the program's lite
 * availability query (SandboxLiteTest) and takes the program's ordering runs through its pages
 * (SandboxOrderTest). It also runs an SMTP mail sink, driven here both by the program's curl mail
 * component and by a raw socket, and it starts as a standalone executable. Orders and query counts
 * are read back as JSON through getJson from /orders.json. Stored mail is read from the sink's
 * folder and through the sandbox's /mail pages.
 */
#include "check/AvailabilityQuery.h"
#include "platform/mail/MailComponents.h"
#include "platform/web/XmlDocument.h"
#include "sandbox/Catalogue.h"
#include "sandbox/MailSink.h"
#include "sandbox/Sandbox.h"
#include "support/PageFetchFixture.h"
#include "support/PurchaseFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>

namespace {

using Outcome = QueryResult::Outcome;

// GET on the local port, parsed as a JSON object. A failed request or a status other than 200 adds
// a non-fatal failure and returns an empty object.
QJsonObject getJson(int port, const std::string& path)
{
    httplib::Client client("127.0.0.1", port);
    const auto result = client.Get(path);
    if (!result || result->status != 200) {
        ADD_FAILURE() << "GET " << path << " failed";
        return {};
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
}

// The program's own availability query against the sandbox with the shipped catalogue.
class SandboxLiteTest : public PageFetchFixture
{
protected:
    // Points the lite query at the fixture's server, which the member `sandbox` serves.
    SandboxLiteTest() { settings.sSet_ini(Keys::HostLiteQuery, server.host()); }

    // Uses a new QueryPacing for each call, so no pacing state passes from one query to the next.
    // It returns the outcome and optionally the availability flag.
    Outcome query(const char* asin, bool* available = nullptr)
    {
        QueryPacing fresh;
        const QueryResult r = queries.QueryAvailability(QLatin1String(asin), fresh);
        if (available != nullptr) {
            *available = r.available;
        }
        return r.outcome;
    }

    // Declaration order matters: XmlDoc must be built before `queries`, which takes it by
    // reference.
    Sandbox sandbox{server, Catalogue::load(QStringLiteral(TOLVAREN_SANDBOX_CATALOGUE))};
    XmlDocument XmlDoc{session};
    AvailabilityQuery queries{settings, clock, XmlDoc, fetch};
};

// Each case lists the expected result of successive queries of one ASIN. The whole table is played
// once with BrowserRedirect 0 against `server`, then once with 1 against a fresh sandbox whose
// scripts start over.
TEST_F(SandboxLiteTest, AvailabilityScriptsPlayOutQueryByQueryOnBothFetchPaths)
{
    struct Step
    {
        Outcome outcome;
        bool available;
    };
    struct Case
    {
        const char* asin;
        std::vector<Step> steps;
    };
    const Step out{Outcome::Answered, false};
    const Step in{Outcome::Answered, true};
    const Step failed{Outcome::Failed, false};
    const Step wrong{Outcome::WrongAsin, false};
    const Case cases[] = {
        {"B0SBX00001", {out, out, in, in}},
        {"B0SBX00002", {in, in}}, // a pre-order counts as available
        {"B0SBX00003", {wrong}},
        {"B0SBX00006", {out, failed, failed, in}},
        {"B0SBX00007", {failed, failed}},
        {"B0SBX99999", {wrong}}, // not in the catalogue
    };
    // On the first round `other` is created but unused, since HostLiteQuery still names `server`.
    for (const int redirect : {0, 1}) {
        // The second path starts from fresh counts: a sandbox of its own.
        HttpServer other;
        Sandbox fresh{other, Catalogue::load(QStringLiteral(TOLVAREN_SANDBOX_CATALOGUE))};
        if (redirect == 1) {
            settings.sSet_ini(Keys::HostLiteQuery, other.host());
        }
        settings.sSet_ini(Keys::BrowserRedirect, QString::number(redirect));
        for (const Case& c : cases) {
            for (size_t i = 0; i < c.steps.size(); ++i) {
                SCOPED_TRACE(std::string(c.asin) + " query " + std::to_string(i + 1) + " redirect "
                    + std::to_string(redirect));
                bool available = false;
                EXPECT_EQ(query(c.asin, &available), c.steps[i].outcome);
                EXPECT_EQ(available, c.steps[i].available);
            }
        }
    }
    // Only the redirect-0 round reached `server`, so each four-step script shows exactly 4 queries
    // there.
    const QJsonObject counts = getJson(server.port(), "/orders.json").value(QStringLiteral("queries")).toObject();
    EXPECT_EQ(counts.value(QStringLiteral("B0SBX00001")).toInt(), 4);
    EXPECT_EQ(counts.value(QStringLiteral("B0SBX00006")).toInt(), 4);
    // What the failing stretches answer on the wire.
    EXPECT_EQ(sandbox.liteAnswer(QStringLiteral("B0SBX00006"), 2).status, 500);
    EXPECT_EQ(sandbox.liteAnswer(QStringLiteral("B0SBX00007"), 1).status, 503);
}

// An ordering run of the program through the sandbox's pages, which take over every page of
// the fixture's store; the sandbox then lists what it received.
class SandboxOrderTest : public PurchaseFixture
{
protected:
    // One product that allows 1-Click. The catalogue takes the fixture's mail and password, so the
    // program's sign-in through the sandbox succeeds.
    static Catalogue catalogue()
    {
        Catalogue c = Catalogue::parse(R"({"products": [
            {"asin": "B000TEST01", "title": "テスト商品 限定版", "price": 1980, "oneClick": true}]})",
            QStringLiteral("inline"));
        c.email = QLatin1String(Mail);
        c.password = QLatin1String(Password);
        return c;
    }

    // Built on the fixture's server, where its pages replace the fixture's store, which is why
    // store.orders() stays empty.
    Sandbox sandbox{server, catalogue()};
};

TEST_F(SandboxOrderTest, OrdersPlacedThroughThePagesAreListedWithQuantityShippingAndPayment)
{
    // The recorded order shows these two settings as shippingSpeed "exp-jp-domestic" and payment
    // "cod".
    settings.sSet_ini(Keys::OisogiBin, QStringLiteral("1"));
    settings.sSet_ini(Keys::PayHow, QStringLiteral("DAIBIKI"));
    start();
    EXPECT_EQ(buy(Product, 3), PurchaseResult(true));
    // The third argument gives a 1-Click order, recorded with kind, shipping and payment all
    // "1-click".
    EXPECT_EQ(buy(Product, 1, true), PurchaseResult(true));
    EXPECT_TRUE(store.orders().empty()) << "the fixture's own store saw nothing";

    const QJsonArray orders = getJson(server.port(), "/orders.json").value(QStringLiteral("orders")).toArray();
    ASSERT_EQ(orders.size(), 2);
    const QJsonObject line{{QStringLiteral("asin"), QStringLiteral("B000TEST01")},
        {QStringLiteral("title"), QStringLiteral("テスト商品 限定版")}, {QStringLiteral("quantity"), 3}};
    EXPECT_EQ(orders[0].toObject(),
        (QJsonObject{{QStringLiteral("kind"), QStringLiteral("checkout")}, {QStringLiteral("lines"), QJsonArray{line}},
            {QStringLiteral("shippingSpeed"), QStringLiteral("exp-jp-domestic")},
            {QStringLiteral("payment"), QStringLiteral("cod")}}));
    QJsonObject oneLine = line;
    oneLine[QStringLiteral("quantity")] = 1;
    EXPECT_EQ(orders[1].toObject(),
        (QJsonObject{{QStringLiteral("kind"), QStringLiteral("1-click")}, {QStringLiteral("lines"), QJsonArray{oneLine}},
            {QStringLiteral("shippingSpeed"), QStringLiteral("1-click")},
            {QStringLiteral("payment"), QStringLiteral("1-click")}}));

    // The human-readable /orders page shows the same checkout as one table row.
    httplib::Client client("127.0.0.1", server.port());
    const auto page = client.Get("/orders");
    ASSERT_TRUE(page);
    const QString html = QString::fromUtf8(page->body);
    EXPECT_TRUE(html.contains(QStringLiteral("<td>checkout</td><td>B000TEST01 テスト商品 限定版 × 3<br></td>"
                                             "<td>exp-jp-domestic</td><td>cod</td>")))
        << page->body;
}

// Checking a product through its page counts one query. The ordering run then loads that page
// again, and the count must stay 1.
TEST_F(SandboxOrderTest, AProductCheckedByItsPageIsStillOrderedAndTheOrderIsNoQuery)
{
    settings.sSet_ini(Keys::ConfigSource, QStringLiteral("PAGE"));
    settings.sSet_ini(Keys::ConfigPageGap, QStringLiteral("0"));
    start();
    QueryPacing pacing;
    // Uses the form's own availability query, which follows the PAGE source set above.
    const QueryResult checked = form->availabilityQuery()->QueryAvailability(QLatin1String(Product), pacing);
    EXPECT_EQ(checked.outcome, Outcome::Answered);
    EXPECT_TRUE(checked.available) << checked.detail.toStdString();
    EXPECT_TRUE(checked.detail.contains(QStringLiteral("在庫あり。"))) << checked.detail.toStdString();

    EXPECT_EQ(buy(Product, 2), PurchaseResult(true));
    const QJsonObject data = getJson(server.port(), "/orders.json");
    const QJsonArray orders = data.value(QStringLiteral("orders")).toArray();
    ASSERT_EQ(orders.size(), 1);
    // The ordered quantity 2 reaches the sandbox's order line.
    EXPECT_EQ(orders[0].toObject().value(QStringLiteral("lines")).toArray().at(0).toObject().value(QStringLiteral("quantity")),
        2);
    EXPECT_EQ(data.value(QStringLiteral("queries")).toObject().value(QLatin1String(Product)).toInt(), 1)
        << "the ordering run's page load is not one of the product's queries";
}

TEST(SandboxMailTest, MailFromTheProgramsSenderIsStoredAndListed)
{
    QTemporaryDir dir;
    // Port 0 lets the sink take any free port, which sink.port() reports. Mail files go under the
    // temporary folder.
    MailSink sink({0, dir.filePath(QStringLiteral("mail"))});
    HttpServer server;
    // Empty catalogue: the sandbox is here only to serve the sink's /mail pages.
    Sandbox sandbox{server, Catalogue{}, &sink};
    CurlMailComponents components;
    // Each send uses a fresh SMTP component and ends it. The return is the send status, 0 meaning
    // accepted.
    const auto send = [&](const QString& password, const QString& subject) {
        std::unique_ptr<SmtpComponent> smtp = components.createSmtp();
        smtp->setCharset(QStringLiteral("ISO-2022-JP"));
        smtp->setServer(QStringLiteral("127.0.0.1:") + QString::number(sink.port()));
        smtp->setSender(QStringLiteral("tolvaren@example.jp"));
        smtp->setUser(QStringLiteral("demo"));
        smtp->setPassword(password);
        smtp->addRecipient(QStringLiteral("user@example.jp"), 0);
        smtp->setSubject(subject);
        // The second body line begins with a dot, to check that dot-stuffing survives the round
        // trip.
        smtp->setBody(QStringLiteral("在庫が入りました。\r\n.先頭が点の行\r\n"));
        const int status = smtp->send();
        smtp->end();
        return status;
    };
    // A refused login must leave nothing stored.
    EXPECT_NE(send(QStringLiteral("wrong"), QStringLiteral("refused")), 0) << "a wrong password is refused";
    EXPECT_TRUE(sink.messages().empty());

    ASSERT_EQ(send(QStringLiteral("demo"), QStringLiteral("在庫あり：テスト商品")), 0);
    const std::vector<MailSink::Stored> stored = sink.messages();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].subject, QStringLiteral("在庫あり：テスト商品"));
    EXPECT_TRUE(stored[0].from.contains(QStringLiteral("tolvaren@example.jp")));
    EXPECT_TRUE(stored[0].to.contains(QStringLiteral("user@example.jp")));
    EXPECT_TRUE(stored[0].file.endsWith(QStringLiteral(".eml")));

    QFile file(QDir(sink.folder()).filePath(stored[0].file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // The sink puts envelope sender, envelope recipient and the authenticated user in front of the
    // message as X-Sandbox headers.
    EXPECT_TRUE(raw.startsWith("X-Sandbox-Envelope-From: <tolvaren@example.jp>\r\n"
                               "X-Sandbox-Envelope-To: <user@example.jp>\r\nX-Sandbox-Auth: demo\r\n"))
        << raw.left(200).toStdString();
    EXPECT_TRUE(raw.contains("\r\n.")) << "the dot the sender doubled is taken off again, not the line";
    EXPECT_FALSE(raw.contains("\r\n..")) << "dot-unstuffing";
    // No leftover .part files: each message was fully written before it was listed.
    EXPECT_TRUE(QDir(sink.folder()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());

    httplib::Client client("127.0.0.1", server.port());
    const auto page = client.Get("/mail");
    ASSERT_TRUE(page);
    EXPECT_TRUE(QString::fromUtf8(page->body).contains(QStringLiteral("在庫あり：テスト商品")));
    // The raw page returns the stored file byte for byte.
    const auto rawPage = client.Get(("/mail/raw?file=" + stored[0].file.toStdString()).c_str());
    ASSERT_TRUE(rawPage);
    EXPECT_EQ(QByteArray::fromStdString(rawPage->body), raw);
    // A file name leading outside the mail folder gets 404.
    const auto outside = client.Get("/mail/raw?file=../../etc/passwd");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
}

// A client speaking SMTP line by line, the way other mail programs may: AUTH LOGIN, commands out
// of order, a message over the size cap.
TEST(SandboxMailTest, LoginOrderOfCommandsAndSizeCapAsAServerMust)
{
    QTemporaryDir dir;
    MailSink::Options options{0, dir.filePath(QStringLiteral("mail"))};
    // A 1000-byte cap; the first message below sends 1200 bytes of body.
    options.maxMessageBytes = 1000;
    MailSink sink(options);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(sink.port()));
    ASSERT_TRUE(socket.waitForConnected(10000));
    const auto reply = [&socket] {
        QByteArray all;
        // A reply ends with a line whose code is followed by a blank.
        while (!QRegularExpression(QStringLiteral("(^|\\n)\\d{3} [^\\n]*\\r\\n$")).match(QString::fromUtf8(all)).hasMatch()) {
            if (!socket.waitForReadyRead(10000)) {
                return all + "<timeout>";
            }
            all += socket.readAll();
        }
        return all;
    };
    const auto say = [&](const QByteArray& line) {
        socket.write(line + "\r\n");
        return reply();
    };
    // The code of a reply's last line. lastIndexOf('\n', -3) skips the final "\r\n", so for
    // "250-AUTH PLAIN LOGIN\r\n250 OK\r\n" it yields "250".
    const auto code = [](const QByteArray& r) { return r.right(r.size() - r.lastIndexOf('\n', -3) - 1).left(3); };
    EXPECT_EQ(reply().left(3), "220");
    EXPECT_TRUE(say("EHLO client").contains("250-AUTH PLAIN LOGIN\r\n"));
    EXPECT_EQ(code(say("RCPT TO:<a@example.jp>")), "503") << "RCPT before MAIL";
    EXPECT_EQ(code(say("AUTH LOGIN")), "334");
    // AUTH LOGIN asks for the user, then the password. Here the user is sent unencoded and the
    // password encoded, so the login fails with 535.
    EXPECT_EQ(code(say("demo")), "334"); // not base64: decodes to garbage, the login fails
    EXPECT_EQ(code(say(QByteArray("demo").toBase64())), "535");
    // The user can also come on the AUTH line itself; the server then asks only for the password,
    // and "demo" logs in.
    EXPECT_EQ(code(say("AUTH LOGIN " + QByteArray("demo").toBase64())), "334");
    EXPECT_EQ(code(say(QByteArray("demo").toBase64())), "235");
    EXPECT_EQ(code(say("XYZZY")), "502");
    // The declared SIZE=10 is accepted; the cap is enforced on the data actually sent, which gets
    // 552.
    EXPECT_EQ(code(say("MAIL FROM:<me@example.jp> SIZE=10")), "250");
    EXPECT_EQ(code(say("RCPT TO:<you@example.jp>")), "250");
    EXPECT_EQ(code(say("DATA")), "354");
    EXPECT_EQ(code(say("Subject: big\r\n\r\n" + QByteArray(1200, 'x') + "\r\n.")), "552");
    EXPECT_TRUE(sink.messages().empty()) << "nothing kept of a message over the cap";
    EXPECT_EQ(code(say("MAIL FROM:<me@example.jp>")), "250");
    EXPECT_EQ(code(say("RCPT TO:<you@example.jp>")), "250");
    EXPECT_EQ(code(say("DATA")), "354");
    // The client sent "..dot"; the stored body must hold ".dot".
    EXPECT_EQ(code(say("Subject: small\r\n\r\n..dot\r\n.")), "250");
    EXPECT_EQ(code(say("QUIT")), "221");
    const std::vector<MailSink::Stored> stored = sink.messages();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].subject, QStringLiteral("small"));
    EXPECT_TRUE(sink.raw(stored[0].file).endsWith("X-Sandbox-Auth: demo\r\nSubject: small\r\n\r\n.dot\r\n"))
        << sink.raw(stored[0].file).toStdString();
}

// Runs the sandbox executable on free ports and parses the store port from its first stdout line.
// It then checks that /orders.json is empty and the lite query serves the shipped catalogue, and
// expects exit code 0 after SIGTERM.
TEST(SandboxProcessTest, StartsPrintsItsAddressesServesAndEndsCleanlyOnSigterm)
{
    QTemporaryDir dir;
    QProcess sandbox;
    sandbox.setProcessChannelMode(QProcess::SeparateChannels);
    sandbox.start(QStringLiteral(TOLVAREN_SANDBOX_EXECUTABLE),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--smtp-port"), QStringLiteral("0"),
            QStringLiteral("--mail-dir"), dir.filePath(QStringLiteral("mail"))});
    ASSERT_TRUE(sandbox.waitForStarted(20000));
    QByteArray line;
    // Reads stdout until a whole line has arrived or 30 s pass without output.
    while (!line.contains('\n') && sandbox.waitForReadyRead(30000)) {
        line += sandbox.readAllStandardOutput();
    }
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("^tolvaren-sandbox: store at http://127\\.0\\.0\\.1:(\\d+)/ , "
                                            "mail at smtp://127\\.0\\.0\\.1:(\\d+)\n$"))
              .match(QString::fromUtf8(line));
    ASSERT_TRUE(m.hasMatch()) << line.toStdString() << sandbox.readAllStandardError().toStdString();
    const int port = m.captured(1).toInt();

    const QJsonObject orders = getJson(port, "/orders.json");
    EXPECT_TRUE(orders.value(QStringLiteral("orders")).isArray());
    EXPECT_TRUE(orders.value(QStringLiteral("orders")).toArray().isEmpty());
    httplib::Client client("127.0.0.1", port);
    // The lite query address with a catalogue ASIN; its XML answer must name that ASIN.
    const auto lite = client.Get("/onca/xml3?AsinSearch=B0SBX00001");
    ASSERT_TRUE(lite);
    EXPECT_NE(lite->body.find("<Asin>B0SBX00001</Asin>"), std::string::npos) << "the shipped catalogue is served";

    ::kill(static_cast<pid_t>(sandbox.processId()), SIGTERM);
    ASSERT_TRUE(sandbox.waitForFinished(30000));
    EXPECT_EQ(sandbox.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sandbox.exitCode(), 0) << sandbox.readAllStandardError().toStdString();
}

} // namespace
