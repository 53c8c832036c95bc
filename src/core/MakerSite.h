#pragma once

#include <QString>

class Dialogs;
class Settings;

// The maker's web site ("HOSTS"/"MAKER"): its pages and the version file live under it.
namespace MakerSite {

// Scheme and host as set, without a closing "/"; empty when no site is set.
QString address(Settings& settings);

// A page of the site: the address followed by `path` (which starts with "/"); empty when no
// site is set.
QString page(Settings& settings, const QString& path);

// Tells the user that no site is set and where to set it; `what` says what could not be done.
void tellNotSet(Dialogs& dialogs, const QString& what);

} // namespace MakerSite
