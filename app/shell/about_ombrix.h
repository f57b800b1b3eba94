#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

// The program's identity outside the menus: its web site, its maker's web
// site and e-mail address (settings of the build), the about dialog and the
// link actions that the Help menu, the about dialog and the maker's banner
// share. Failures to open a link are not reported.
namespace AboutOmbrix {

QUrl websiteUrl();
// The web host without scheme, as shown.
QString websiteText();
QUrl makerWebsiteUrl();
QString makerWebsiteText();
QString makerEmail();
// "mailto:" and the maker's address.
QUrl makerEmailUrl();
// The product's terms of use, on its web site.
QUrl termsOfUseUrl();

// Shows the about dialog in front of whatever the root navigator shows;
// nothing when there is no window.
QCoro::Task<> showAboutOmbrix();
// Opens the product's web site with the system's default handler.
QCoro::Task<> openWebsite();
// Opens the product's terms of use with the system's default handler.
QCoro::Task<> openTermsOfUse();
// Opens a new e-mail to the maker with the system's default mail handler.
QCoro::Task<> writeEmail();
// Opens a link of the maker's banner, then reports `action` to the usage
// analytics.
QCoro::Task<> openBannerLink(QUrl url, QString action);

}  // namespace AboutOmbrix
