// tolvaren-sandbox: the store, its web services, the maker's site and a mail server on
// loopback, so the program can be tried and shown without the outside world.

#include "sandbox/Catalogue.h"
#include "sandbox/HttpServer.h"
#include "sandbox/MailSink.h"
#include "sandbox/Sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <pthread.h>

namespace {

// The text --help prints and the tail of every usage error; it also lists the sandbox's own pages
// and mail login.
const char* const Help = R"(Usage: tolvaren-sandbox [options]

Plays the store, its web services, the maker's site and a mail server on 127.0.0.1 for
Tolvaren. Prints one line with the addresses once it listens; ends on SIGTERM or SIGINT.

Options:
  --port N          HTTP port of the store and services (default 0: any free port)
  --smtp-port N     SMTP port of the mail server (default 0: any free port)
  --catalogue FILE  the catalogue (default: catalogue.json beside the executable)
  --mail-dir DIR    where received mail is stored as .eml files (default: a new temporary folder)
  --help            this text

Pages: /orders and /orders.json (what was ordered), /mail (what was received), / (the products).
Mail server: plain SMTP, AUTH PLAIN or LOGIN as user "demo" with password "demo".
)";

int usage(const char* problem)
{
    std::fprintf(stderr, "tolvaren-sandbox: %s\n\n%s", problem, Help);
    // Exit status 2 marks a usage error, distinct from 1 for a failure during setup.
    return 2;
}

std::optional<int> portValue(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    // 0 is accepted and means any free port; text that is not a whole number, or falls outside 0
    // to 65535, is refused.
    return ok && port >= 0 && port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

QString defaultCatalogue()
{
    // Looks beside the executable first, then in the share folder an install places above it. The
    // first that exists is returned as a canonical path.
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString& candidate :
        {here.filePath(QStringLiteral("catalogue.json")), here.filePath(QStringLiteral("../share/tolvaren/catalogue.json"))}) {
        if (QFileInfo::exists(candidate)) {
            return QFileInfo(candidate).canonicalFilePath();
        }
    }
    // When neither exists, the path beside the executable is returned anyway, so the load error
    // that follows names a concrete file.
    return here.filePath(QStringLiteral("catalogue.json"));
}

} // namespace

int main(int argc, char* argv[])
{
    // The servers' threads must not take the stop signals: the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Threads inherit the signal mask when they are created, so this must happen before the
    // application or any server starts a thread. The signals then stay pending until sigwait takes
    // them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const QCoreApplication app(argc, argv);
    int port = 0;
    int smtpPort = 0;
    QString cataloguePath;
    QString mailDir;
    const QStringList args = QCoreApplication::arguments();
    // Apart from --help or -h, every option takes exactly one value, and the first bad argument
    // ends parsing with a usage error.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(Help, stdout);
            return 0;
        }
        const bool takesValue = arg == QLatin1String("--port") || arg == QLatin1String("--smtp-port")
            || arg == QLatin1String("--catalogue") || arg == QLatin1String("--mail-dir");
        if (!takesValue) {
            return usage(("unknown option " + arg.toStdString()).c_str());
        }
        if (i + 1 >= args.size()) {
            return usage((arg.toStdString() + " needs a value").c_str());
        }
        // Pre-increment consumes the value, so the loop resumes at the argument after it.
        const QString value = args[++i];
        if (arg == QLatin1String("--port") || arg == QLatin1String("--smtp-port")) {
            const std::optional<int> p = portValue(value);
            if (!p) {
                return usage((arg.toStdString() + ": not a port number: " + value.toStdString()).c_str());
            }
            (arg == QLatin1String("--port") ? port : smtpPort) = *p;
        } else if (arg == QLatin1String("--catalogue")) {
            cataloguePath = value;
        } else {
            mailDir = value;
        }
    }
    if (cataloguePath.isEmpty()) {
        cataloguePath = defaultCatalogue();
    }

    std::unique_ptr<QTemporaryDir> temporary;
    if (mailDir.isEmpty()) {
        // The XXXXXX is replaced by QTemporaryDir to make a unique folder name.
        temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tolvaren-sandbox-mail-XXXXXX"));
        // The mail stays readable after the sandbox ends.
        temporary->setAutoRemove(false);
        mailDir = temporary->path();
    }

    // Any std::exception thrown during setup or while waiting ends the program with status 1 and
    // its message.
    try {
        Catalogue catalogue = Catalogue::load(cataloguePath);
        HttpServer server(port);
        server.setRecording(false); // it may run for days
        MailSink::Options mailOptions;
        mailOptions.port = smtpPort;
        mailOptions.folder = mailDir;
        MailSink mail(mailOptions);
        // Locals are destroyed in reverse order when the block ends: sandbox first, then mail,
        // then server, then the catalogue variable.
        Sandbox sandbox(server, std::move(catalogue), &mail);

        // Printed only after both servers are constructed; the ports are read back from them, so a
        // port of 0 still shows a concrete number.
        std::printf("tolvaren-sandbox: store at http://127.0.0.1:%d/ , mail at smtp://127.0.0.1:%d\n", server.port(),
            mail.port());
        // Stdout is block-buffered when piped, so without the flush a parent waiting for this line
        // could block.
        std::fflush(stdout);
        std::fprintf(stderr, "tolvaren-sandbox: catalogue %s, mail folder %s\n", qPrintable(cataloguePath),
            qPrintable(mail.folder()));

        int received = 0;
        // Blocks until SIGTERM or SIGINT arrives; `received` gets its number, and leaving the try
        // block then shuts everything down.
        sigwait(&stopSignals, &received);
        std::fprintf(stderr, "tolvaren-sandbox: stopping on signal %d\n", received);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvaren-sandbox: %s\n", e.what());
        return 1;
    }
    return 0;
}
