/*
 * Starts the sandbox store and the tolvaren program as child processes, each with a temporary
 * directory of its own, and reads back what they leave. SandboxProcess writes the catalogue,
 * launches the sandbox on port 0 and learns the store's port from the first line it prints; the
 * addresses and every /orders.json read depend on that port. ProgramProcess writes tolvaren.ini
 * and list.txt into its app folder before start(), runs the program against that folder and judges
 * it only by files: the log for waiting and counting, the list for results. Both end their process
 * with SIGTERM first.
 */
#include "e2e/Processes.h"

#include "core/ListFile.h"
#include "platform/IniFile.h"
#include "support/TestDoubles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>

SandboxProcess::SandboxProcess(const QByteArray& catalogueJson)
{
    // The catalogue must exist before the start, since the sandbox reads it from --catalogue.
    const QString catalogue = m_dir.filePath(QStringLiteral("catalogue.json"));
    writeFile(catalogue, catalogueJson);
    // Separate channels keep stdout to the banner line parsed below, while stderr is kept for the
    // failure message.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 for the store and for SMTP lets the sandbox choose free ports; the store's port is
    // read back from its banner.
    m_process.start(QStringLiteral(TOLVAREN_SANDBOX_EXECUTABLE),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--smtp-port"), QStringLiteral("0"),
            QStringLiteral("--catalogue"), catalogue, QStringLiteral("--mail-dir"), m_dir.filePath(QStringLiteral("mail"))});
    // On any failure here m_port stays 0, so started() is false and the tests'
    // ASSERT_TRUE(sandbox.started()) stops them.
    if (!m_process.waitForStarted(20000)) {
        ADD_FAILURE() << "tolvaren-sandbox did not start";
        return;
    }
    QByteArray line;
    // Output may come in several chunks, so reading goes on until a newline has arrived; 30 s
    // without data ends the loop with a partial line that fails the match below.
    while (!line.contains('\n') && m_process.waitForReadyRead(30000)) {
        line += m_process.readAllStandardOutput();
    }
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("^tolvaren-sandbox: store at http://127\\.0\\.0\\.1:(\\d+)/ , "))
              .match(QString::fromUtf8(line));
    if (!m.hasMatch()) {
        ADD_FAILURE() << "tolvaren-sandbox printed: " << line.toStdString()
                      << m_process.readAllStandardError().toStdString();
        return;
    }
    m_port = m.captured(1).toInt();
}

SandboxProcess::~SandboxProcess()
{
    // Nothing to stop when the start failed or the sandbox has already ended.
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    // A sandbox that has not ended 30 s after SIGTERM fails the test and is killed.
    if (!m_process.waitForFinished(30000)) {
        ADD_FAILURE() << "tolvaren-sandbox did not end on SIGTERM";
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QJsonObject SandboxProcess::orders() const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(10);
    const auto result = client.Get("/orders.json");
    // No connection or a status other than 200 gives an empty object, on which orderList() yields
    // an empty vector.
    if (!result || result->status != 200) {
        return {};
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
}

std::vector<QJsonObject> SandboxProcess::orderList() const
{
    std::vector<QJsonObject> out;
    for (const QJsonValue& v : orders().value(QStringLiteral("orders")).toArray()) {
        out.push_back(v.toObject());
    }
    return out;
}

// The app folder lies inside the temporary directory and is made at once, so setIni and writeList
// can write before start().
ProgramProcess::ProgramProcess()
    : m_folder(m_dir.filePath(QStringLiteral("app")))
{
    QDir().mkpath(m_folder);
}

ProgramProcess::~ProgramProcess()
{
    // A program still running at the end is killed outright; terminate() is the way that lets it
    // end by itself.
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void ProgramProcess::pointAt(const SandboxProcess& sandbox)
{
    // STORE and MAKER take the full http address, LITE and ECS only host and port.
    setIni("HOSTS", "STORE", sandbox.store());
    setIni("HOSTS", "LITE", sandbox.host());
    setIni("HOSTS", "ECS", sandbox.host());
    setIni("HOSTS", "MAKER", sandbox.store());
    setIni("Amazon", "Mail", QStringLiteral("demo@example.jp"));
    setIni("Amazon", "Pass", QStringLiteral("3100310131093111")); // "demo", as the settings dialog keeps it
    // Later setIni calls overwrite these values, so a scenario calls pointAt first and then sets
    // its own Interval.
    setIni("Config", "Interval", QStringLiteral("1"));
    setIni("BROWSER", "POLLMS", QStringLiteral("50"));
    setIni("RUN", "ONCE", QStringLiteral("OK"));
}

void ProgramProcess::setIni(const char* section, const char* key, const QString& value)
{
    // A failed write records a failure; being in a void helper, the ASSERT returns only from this
    // function.
    ASSERT_TRUE(IniFile::write(
        m_folder + QStringLiteral("/tolvaren.ini"), QLatin1String(section), QLatin1String(key), value));
}

void ProgramProcess::writeList(const std::vector<WatchItem>& items)
{
    // Written with the program's own serializer, so list() can compare the rows it reads back
    // field by field.
    writeFile(m_folder + QStringLiteral("/list.txt"), ListFile::serialize(items));
}

std::vector<WatchItem> ProgramProcess::list() const
{
    return ListFile::parse(readFile(m_folder + QStringLiteral("/list.txt"))).items;
}

void ProgramProcess::start()
{
    // The log keeps the lines of earlier starts in this folder, so a start waits for one more "
    // ready " than it found: 1 before means waiting for 2.
    const int startsBefore = count(QStringLiteral(" ready "));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen so no display is needed; XDG_CONFIG_HOME inside the temporary directory keeps the
    // user's configuration out; TOLVAREN_APP_DIR is dropped so only --app-dir picks the folder.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("xdg")));
    env.remove(QStringLiteral("TOLVAREN_APP_DIR"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(TOLVAREN_EXECUTABLE),
        {QStringLiteral("--app-dir"), m_folder, QStringLiteral("--non-interactive"), QStringLiteral("/minimized")});
    ASSERT_TRUE(m_process.waitForStarted(10000));
    ASSERT_TRUE(waitForLog(QStringLiteral(" ready "), startsBefore + 1, 30000)) << "the program did not start";
}

bool ProgramProcess::terminate()
{
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(30000)) {
        return false;
    }
    // True only for a normal exit with code 0; a crash or any other exit code gives false.
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString ProgramProcess::log() const
{
    return QString::fromUtf8(readFile(m_folder + QStringLiteral("/tolvaren.log")));
}

QStringList ProgramProcess::logLines(const QString& kind) const
{
    // "2026-01-02T03:04:05.678 kind text"
    QStringList out;
    // The kind must be the second field: for kind "pass" the marker " pass " is compared at the
    // first space, and " pass end: 6 rows…" yields "end: 6 rows…".
    const QString marker = QLatin1Char(' ') + kind + QLatin1Char(' ');
    for (const QString& line : log().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype at = line.indexOf(QLatin1Char(' '));
        // at > 0 passes over lines with no space or that begin with one.
        if (at > 0 && line.mid(at, marker.size()) == marker) {
            out << line.mid(at + marker.size());
        }
    }
    return out;
}

int ProgramProcess::count(const QString& text) const
{
    // Counts occurrences over the whole log, earlier starts included, not lines.
    return static_cast<int>(log().count(text));
}

bool ProgramProcess::waitFor(const std::function<bool()>& done, int ms) const
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one met at the last poll still counts; polls
    // are 50 ms apart.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool ProgramProcess::waitForLog(const QString& text, int times, int ms) const
{
    // times is a threshold over the whole log, which is why a second run in the same folder waits
    // for 4 pass ends after the first run's 2.
    return waitFor([&] { return count(text) >= times; }, ms);
}

WatchItem row(const SandboxProcess& sandbox, const QString& name, const QString& asin, const QString& mode,
    const QString& quantity, int state)
{
    // Field order is name, address, quantity, ASIN, mode, state, with the address built by the
    // sandbox.
    return {name, sandbox.productAddress(asin), quantity, asin, mode, state};
}

std::vector<int> states(const std::vector<WatchItem>& items)
{
    std::vector<int> out;
    for (const WatchItem& item : items) {
        out.push_back(item.state);
    }
    return out;
}

void PrintTo(const WatchItem& item, std::ostream* os)
{
    *os << '{' << item.name.toStdString() << " | " << item.url.toStdString() << " | " << item.quantity.toStdString()
        << " | " << item.asin.toStdString() << " | " << item.mode.toStdString() << " | " << item.state << '}';
}
