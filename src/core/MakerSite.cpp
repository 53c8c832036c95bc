/*
 * Builds the maker's site addresses from the HOSTS/MAKER setting and shows the user where to set
 * it when it is missing.
 */
#include "core/MakerSite.h"

#include "core/Settings.h"
#include "core/VbConvert.h"
#include "platform/Dialogs.h"

namespace MakerSite {

QString address(Settings& settings)
{
    QString site = Vb::trim(settings.sGet_ini(Keys::HostMaker));
    while (site.endsWith(QLatin1Char('/'))) {
        site.chop(1);
    }
    return site;
}

QString page(Settings& settings, const QString& path)
{
    const QString site = address(settings);
    // An empty site gives an empty result rather than the bare path.
    return site.isEmpty() ? QString() : site + path;
}

void tellNotSet(Dialogs& dialogs, const QString& what)
{
    dialogs.messageBox({what + QStringLiteral("\r\n設定ファイルの [HOSTS] の MAKER に製作者のWebサイトのアドレス"
                                              "（例: https://www.example.jp）を書くと使えます。"),
        QString(), MsgButtons::Ok, MsgIcon::Information, std::nullopt});
}

} // namespace MakerSite
