#pragma once

#include <QString>

// Every section and key of the settings file with the default most readers pass. A reader
// whose default differs passes its own next to the key. Nothing outside this file spells a
// section or key name.
struct SettingKey
{
    const char* section;
    const char* key;
    const char* defaultValue;

    QString sectionName() const { return QString::fromLatin1(section); }
    QString keyName() const { return QString::fromLatin1(key); }
    QString defaultText() const { return QString::fromUtf8(defaultValue); }
};

namespace Keys {

inline constexpr SettingKey ConfigAuto{"Config", "Auto", "0"};
inline constexpr SettingKey ConfigMail{"Config", "Mail", "0"};
inline constexpr SettingKey ConfigPop{"Config", "Pop", "0"}; // the settings dialog reads "1"
inline constexpr SettingKey ConfigInterval{"Config", "Interval", "120"};
inline constexpr SettingKey ConfigCheckTimeup{"Config", "CheckTimeup", "120"};
inline constexpr SettingKey ConfigStartup{"Config", "STARTUP", "0"}; // the settings dialog reads "1"
// Where the check pass learns whether a product can be had: "LITE", the store's lite product
// query, or "PAGE", the product page itself, read like a visitor's browser would.
inline constexpr SettingKey ConfigSource{"Config", "SOURCE", "LITE"};
// Seconds added to the one-second gap between two product pages of a pass: a page costs the
// store far more than a query answer.
inline constexpr SettingKey ConfigPageGap{"Config", "PAGEGAP", "5"};

inline constexpr SettingKey MailAddress{"Mail", "Address", ""};
inline constexpr SettingKey MailFrom{"Mail", "From", ""};
inline constexpr SettingKey MailSid{"Mail", "SID", ""};
inline constexpr SettingKey MailSpw{"Mail", "SPW", ""};
inline constexpr SettingKey MailServer{"Mail", "Server", ""};
inline constexpr SettingKey MailEsmtp{"Mail", "ESMTP", "0"};
inline constexpr SettingKey MailPbs{"Mail", "PBS", "0"};

inline constexpr SettingKey MailPop{"MAIL", "POP", "0"};
inline constexpr SettingKey MailPopServer{"MAIL", "POPSERVER", ""};
inline constexpr SettingKey MailPopId{"MAIL", "POPID", ""};
inline constexpr SettingKey MailPopPass{"MAIL", "POPPASS", ""};
inline constexpr SettingKey MailImap4{"MAIL", "IMAP4", "1"}; // the settings dialog reads "0"
inline constexpr SettingKey MailSsl{"MAIL", "SSL", "1"};     // the settings dialog reads "0"
inline constexpr SettingKey MailText{"MAIL", "TEXT", "0"};
inline constexpr SettingKey MailMobile{"MAIL", "MOBILE", "0"};
inline constexpr SettingKey MailSslSmtp{"MAIL", "SSLSMTP", "0"};
inline constexpr SettingKey MailExt{"MAIL", "EXT", "0"};

inline constexpr SettingKey AmazonMail{"Amazon", "Mail", ""};
inline constexpr SettingKey AmazonPass{"Amazon", "Pass", ""};

inline constexpr SettingKey BrowserTimeup{"BROWSER", "TIMEUP", "120"};
inline constexpr SettingKey BrowserRedirect{"BROWSER", "REDIRECT", "0"};
// Milliseconds between two looks at the page during an ordering run (10 to 500). A shorter
// interval reacts sooner; the run's time budget stays "TIMEUP" seconds of waiting.
inline constexpr SettingKey BrowserPollMs{"BROWSER", "POLLMS", "500"};

inline constexpr SettingKey SoundOn{"SOUND", "ON", "0"};
inline constexpr SettingKey SoundPath{"SOUND", "PATH", ""};

inline constexpr SettingKey Over18True{"OVER18", "TRUE", "1"};
inline constexpr SettingKey MarketOn{"MARKET", "ON", "0"};
inline constexpr SettingKey SmtpWait{"SMTP", "SMTPWAIT", "5"};
inline constexpr SettingKey PayHow{"PAY", "HOW", "CARD"};
inline constexpr SettingKey OisogiBin{"OISOGI", "BIN", "0"};

inline constexpr SettingKey FormHeight{"FORM", "HEIGHT", "5265"};
inline constexpr SettingKey FormWidth{"FORM", "WIDTH", "6510"};

inline constexpr SettingKey RunOnce{"RUN", "ONCE", "NG"};

// Where the program finds the store and the web services. Tests and a local sandbox point
// these at loopback.
inline constexpr SettingKey HostStore{"HOSTS", "STORE", "https://www.amazon.co.jp"};
inline constexpr SettingKey HostLiteQuery{"HOSTS", "LITE", "xml-jp.amznxslt.com"};
inline constexpr SettingKey HostEcs{"HOSTS", "ECS", "webservices.amazon.co.jp"};
// No default: with none set the update check and the maker's pages stay out of the way.
inline constexpr SettingKey HostMaker{"HOSTS", "MAKER", ""};
inline constexpr SettingKey AuthorMail{"HOSTS", "AUTHORMAIL", "support@tolvaren.example"};

// "LISTVIEW"/"SIZE1" to "SIZE4": widths in twips of the watch list's first four columns. The
// default is the column's present width, which only the caller knows.
inline constexpr SettingKey ListViewSize[4]{
    {"LISTVIEW", "SIZE1", ""}, {"LISTVIEW", "SIZE2", ""}, {"LISTVIEW", "SIZE3", ""}, {"LISTVIEW", "SIZE4", ""}};
inline constexpr const SettingKey& listViewSizeKey(int column)
{
    return ListViewSize[column - 1];
}

// "NODEID"/<sub-category display name>: browse-node id cache of the bestseller tool.
inline QString nodeIdSection()
{
    return QStringLiteral("NODEID");
}

} // namespace Keys
