// The demo as a user starts it (scripts/demo.sh, which ./run.sh --demo runs), on a virtual X
// server, with nobody at the screen: it shows the orders within a minute, its window is
// photographed, and ending it ends the sandbox too.

#include "core/ListFile.h"
#include "platform/IniFile.h"
#include "support/TestDoubles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <functional>

namespace {

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

QJsonObject ordersOf(int port)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    const auto result = client.Get("/orders.json");
    return result && result->status == 200 ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object()
                                            : QJsonObject{};
}

// A virtual X server on a display number of its own.
struct VirtualDisplay
{
    QProcess server;
    QString name;

    VirtualDisplay()
    {
        // -displayfd: the server picks a free display and writes its number once it listens.
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), QStringLiteral("1024x600x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp"), QStringLiteral("-br")});
        if (!server.waitForStarted(10000)) {
            return;
        }
        QByteArray out;
        while (!out.contains('\n') && server.waitForReadyRead(20000)) {
            out += server.readAllStandardOutput();
        }
        if (out.trimmed().isEmpty()) {
            return;
        }
        name = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
    }
    ~VirtualDisplay()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(10000)) {
                server.kill();
                server.waitForFinished(5000);
            }
        }
    }
};

TEST(Demo, ShowsEveryModeWithinAMinuteAndEndsTheSandboxWithTheProgram)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb did not start";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("demo"));

    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TOLVAREN_DEMO_DIR"), folder);
    // The X keyboard library copies a name that does not end in a zero byte, with its length
    // given; the sanitizer's strict string check takes that for an overflow.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":strict_string_checks=0"));
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString build = QFileInfo(QStringLiteral(TOLVAREN_EXECUTABLE)).absolutePath();
    demo.start(QStringLiteral(TOLVAREN_SOURCE_DIR "/scripts/demo.sh"), {build, QStringLiteral("--non-interactive")});
    ASSERT_TRUE(demo.waitForStarted(10000));

    // The terminal shows where to look.
    QByteArray printed;
    const QRegularExpression ordersLine(QStringLiteral("orders the store received: http://127\\.0\\.0\\.1:(\\d+)/orders\n"));
    QRegularExpressionMatch m;
    while (!(m = ordersLine.match(QString::fromUtf8(printed))).hasMatch() && demo.waitForReadyRead(60000)) {
        printed += demo.readAllStandardOutput();
    }
    ASSERT_TRUE(m.hasMatch()) << printed.toStdString();
    EXPECT_TRUE(printed.contains("mail the program sent: http://127.0.0.1:" + m.captured(1).toLatin1() + "/mail\n"));
    const int port = m.captured(1).toInt();

    // Every place the program may reach is the sandbox (or 127.0.0.1 at all).
    const QString ini = folder + QStringLiteral("/tolvaren.ini");
    const QString origin = QStringLiteral("127.0.0.1:") + m.captured(1);
    struct Key
    {
        const char* section;
        const char* key;
        QString value;
    };
    const Key keys[] = {{"HOSTS", "STORE", QStringLiteral("http://") + origin}, {"HOSTS", "LITE", origin},
        {"HOSTS", "ECS", origin}, {"HOSTS", "MAKER", QStringLiteral("http://") + origin},
        {"HOSTS", "AUTHORMAIL", QStringLiteral("demo@example.jp")}};
    for (const Key& k : keys) {
        EXPECT_EQ(IniFile::read(ini, QLatin1String(k.section), QLatin1String(k.key), QStringLiteral("<none>")), k.value)
            << k.key;
    }
    EXPECT_TRUE(IniFile::read(ini, QStringLiteral("Mail"), QStringLiteral("Server"), {}).startsWith(QStringLiteral("127.0.0.1:")));
    // "Amazonへ" opens the store's front page: the sandbox's home with its products.
    httplib::Client store("127.0.0.1", port);
    store.set_follow_location(true);
    const auto front = store.Get("/exec/obidos/redirect?tag=quorvane-22/ref=nosim");
    ASSERT_TRUE(front);
    EXPECT_EQ(front->status, 200);
    EXPECT_NE(front->body.find("B0SBX00005"), std::string::npos);

    // The pre-order (2 pieces) through the checkout and the 1-Click order, within a minute.
    const auto orderKinds = [&] {
        QStringList kinds;
        for (const QJsonValue& o : ordersOf(port).value(QStringLiteral("orders")).toArray()) {
            const QJsonObject first = o.toObject().value(QStringLiteral("lines")).toArray().at(0).toObject();
            kinds << o.toObject().value(QStringLiteral("kind")).toString() + QLatin1Char(' ')
                    + first.value(QStringLiteral("asin")).toString() + QLatin1Char('x')
                    + QString::number(first.value(QStringLiteral("quantity")).toInt());
        }
        return kinds;
    };
    EXPECT_TRUE(waitUntil([&] { return orderKinds().size() >= 2; }, 60000));
    EXPECT_EQ(orderKinds(), (QStringList{QStringLiteral("checkout B0SBX00002x2"), QStringLiteral("1-click B0SBX00005x1")}));

    // The keyboard comes into stock at the third pass; then every row shows its state.
    const QString listPath = folder + QStringLiteral("/list.txt");
    const auto listStates = [&] {
        std::vector<int> out;
        for (const WatchItem& item : ListFile::parse(readFile(listPath)).items) {
            out.push_back(item.state);
        }
        return out;
    };
    const std::vector<int> shown{1, 2, 0, 2, 2};
    EXPECT_TRUE(waitUntil([&] { return listStates() == shown; }, 90000));
    EXPECT_EQ(listStates(), shown);

    const QString picture = QStringLiteral(TOLVAREN_BUILD_DIR "/demo.png");
    QProcess grab;
    grab.setProcessEnvironment(env);
    grab.setProcessChannelMode(QProcess::ForwardedChannels);
    grab.start(QStringLiteral(TOLVAREN_SCREEN_GRAB), {picture});
    ASSERT_TRUE(grab.waitForFinished(30000));
    EXPECT_EQ(grab.exitCode(), 0);
    const QImage image(picture);
    // The main window (its size is in the demo's settings), not a blank screen.
    EXPECT_GE(image.width(), 600);
    EXPECT_GE(image.height(), 250);
    // A copy for the readme, when asked for.
    if (const QString copy = qEnvironmentVariable("TOLVAREN_DEMO_PICTURE"); !copy.isEmpty()) {
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(picture, copy));
    }

    // Ending the demo ends the program (which saves its list) and the sandbox.
    ::kill(static_cast<pid_t>(demo.processId()), SIGTERM);
    ASSERT_TRUE(demo.waitForFinished(30000));
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    const std::vector<WatchItem> saved = ListFile::parse(readFile(listPath)).items;
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved[1].mode, QStringLiteral("Buy"));
    EXPECT_EQ(saved[3].mode, QStringLiteral("Cart"));
    EXPECT_EQ(saved[4].mode, QStringLiteral("1-Click"));
    EXPECT_EQ(listStates(), shown);
    const QString log = QString::fromUtf8(readFile(folder + QStringLiteral("/tolvaren.log")));
    EXPECT_TRUE(log.contains(QStringLiteral(" stop exit code 0"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("balloon [Tolvaren] 購入・カートに保存成功しました。")));
    // Four products became available: four mails in the sandbox's mail folder.
    EXPECT_EQ(QDir(folder + QStringLiteral("/mail")).entryList({QStringLiteral("*.eml")}, QDir::Files).size(), 4);
    httplib::Client gone("127.0.0.1", port);
    gone.set_connection_timeout(2);
    EXPECT_FALSE(gone.Get("/orders.json")) << "the sandbox still answers";
}

} // namespace
