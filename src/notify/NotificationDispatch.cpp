/*
 * Builds a product's notification mail in one of four layouts and hands it to mail sending when
 * mail is switched on. Notify reads the layout switches and the store's address from the settings
 * on every call, composes the body through mailBody, which uses mobileLinkBase and htmlEscaped,
 * and only then checks the mail switch and whether a mail port is plugged in. The outcome returned
 * by the port is written to the log under the product's ASIN. Everything in Notify runs inside
 * guarded, so errors reach the error report rather than the caller.
 */
#include "notify/NotificationDispatch.h"

#include "core/ErrorReport.h"
#include "core/HtmlText.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/StoreAddresses.h"
#include "core/SubsystemPorts.h"
#include "core/VbConvert.h"

namespace {

const QString Crlf = QStringLiteral("\r\n");
const QString MobileRedirect = QStringLiteral("/gp/aw/rd.html?uid=ZHRSZGOBEFTF&at=quorvane-22&a=");
const QString MobileCartQuery = QStringLiteral("&o=Add&dl=1&url=%2Fgp%2Faw%2Fc.html");
const QString MobileDetailQuery = QStringLiteral("&dl=1&url=%2Fgp%2Faw%2Fd.html");

// A switch is on only when its setting converts to exactly 1; 0, 2 or -1 all count as off, and an
// error from the conversion goes up to the caller's guard.
bool isOn(Settings& settings, const SettingKey& key)
{
    return Vb::toInt16(settings.sGet_ini(key)) == 1;
}

} // namespace

NotificationDispatch::NotificationDispatch(Settings& settings, ErrorReport& report, Log* log, SubsystemPorts& ports)
    : m_settings(settings)
    , m_report(report)
    , m_log(log)
    , m_ports(ports)
{
}

QString NotificationDispatch::mobileLinkBase(const QString& store)
{
    return store + MobileRedirect;
}

QString NotificationDispatch::htmlEscaped(const QString& text)
{
    return HtmlText::escape(text);
}

QString NotificationDispatch::mailBody(bool mobile, bool plainText, const QString& store,
    const QString& productAddress, const QString& asin, const QString& displayName)
{
    // The mobile prefix is built for every layout but only the two mobile layouts use it.
    const QString L = mobileLinkBase(store);
    // PC plain text is the name, CR LF, then the product address with the associate path appended.
    if (!mobile && plainText) {
        return displayName + Crlf + productAddress + StoreAddresses::AssociatePath;
    }
    // PC HTML: only the name is escaped; the address goes into a single-quoted href as it is.
    if (!mobile) {
        // The store's names come from its pages; unescaped, "<初回限定盤>" would vanish as a tag.
        return QLatin1String("<html><body>") + htmlEscaped(displayName) + Crlf + QLatin1String("<br><A href='")
            + productAddress + StoreAddresses::AssociatePath + QStringLiteral("'>商品ページへ") + QLatin1String("</a>")
            + QLatin1String("</body></html>");
    }
    // Mobile plain text puts each link on its own line followed by its label: cart link, "カートに追加",
    // detail link, "商品詳細", all separated by CR LF.
    if (plainText) {
        return displayName + Crlf + L + asin + MobileCartQuery + Crlf + QStringLiteral("カートに追加") + Crlf + L + asin
            + MobileDetailQuery + Crlf + QStringLiteral("商品詳細");
    }
    return QLatin1String("<html><body>") + htmlEscaped(displayName) + Crlf + QLatin1String("<BR><A href='") + L + asin
        + MobileCartQuery + QLatin1String("'>") + Crlf + QStringLiteral("<BR>カートに追加<BR></a>") + Crlf
        + QLatin1String("<A href='") + L + asin + MobileDetailQuery + QLatin1String("'>") + Crlf
        + QStringLiteral("<BR>商品詳細<BR></a>") + QLatin1String("</body></html>");
}

void NotificationDispatch::Notify(const QString& productAddress, const QString& asin, const QString& displayName)
{
    guarded(m_report, QStringLiteral("Notify"), [&] {
        const bool mobile = isOn(m_settings, Keys::MailMobile);
        const bool plainText = isOn(m_settings, Keys::MailText);
        const QString body =
            mailBody(mobile, plainText, m_settings.sGet_ini(Keys::HostStore), productAddress, asin, displayName);
        // The body is composed before this check, so a bad layout or store setting is reported
        // even when mail is off.
        if (!isOn(m_settings, Keys::ConfigMail)) {
            return;
        }
        // Without a mail port nothing is sent; the log notes it only when a log was given.
        if (m_ports.mail == nullptr) {
            if (m_log != nullptr) {
                m_log->write(QStringLiteral("mail"), asin + QStringLiteral(": no mail sending in this build"));
            }
            return;
        }
        // The pass does not act on the outcome; the log keeps it for the user.
        const QString result = m_ports.mail->MailSend(body);
        // An empty result (no mail attempted) still leaves a log line, "ASIN: " with nothing after
        // it.
        if (m_log != nullptr) {
            m_log->write(QStringLiteral("mail"), asin + QStringLiteral(": ") + result);
        }
    });
}
