/*
 * Derives the program's web, terms and mail addresses from build settings, shows the about dialog
 * and hands links to the system's handlers. The shown host texts come from the same URLs that are
 * opened, so the two cannot differ.
 */
#include "app/shell/about_ombrix.h"

#include "app/service/piwik_tracking_service.h"
#include "app/shell/shell_build_settings.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"
#include "vlm_kit/src/ui/dialog/base_dialog_type.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"
#include "vlm_kit/src/viewmodels/vlm_navigation_drawer_viewmodel.h"

#include <QDesktopServices>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace {

QString hostOf(const QUrl& url) { return url.host(); }

}  // namespace

QUrl AboutOmbrix::websiteUrl() { return QUrl(QStringLiteral(OMBRIX_WEBSITE_URL)); }
QString AboutOmbrix::websiteText() { return hostOf(websiteUrl()); }
QUrl AboutOmbrix::makerWebsiteUrl() { return QUrl(QStringLiteral(OMBRIX_MAKER_WEBSITE_URL)); }
QString AboutOmbrix::makerWebsiteText() { return hostOf(makerWebsiteUrl()); }
QString AboutOmbrix::makerEmail() { return QStringLiteral(OMBRIX_MAKER_EMAIL); }
QUrl AboutOmbrix::makerEmailUrl() { return QUrl(QStringLiteral("mailto:") + makerEmail()); }
// The leading slash replaces the web site's whole path and keeps its scheme and host: a site path
// of "/shop" still gives "/en/terms-of-use.html".
QUrl AboutOmbrix::termsOfUseUrl() { return websiteUrl().resolved(QUrl(QStringLiteral("/en/terms-of-use.html"))); }

QCoro::Task<> AboutOmbrix::showAboutOmbrix() {
    const VlmPackageInfo info = VlmNavigationDrawerViewmodel::currentPackageInfo();
    auto* navigation = ServiceRegistry::instance().find<VlmNavigationService>();
    // The cast gives null when the navigator's current state is no dialog service; the call then
    // ends without showing anything.
    auto* dialogs = navigation ? dynamic_cast<VlmDialogService*>(navigation->navigatorKey().currentState()) : nullptr;
    if (!dialogs || !dialogs->host()) co_return;
    QQmlEngine* engine = dialogs->engine();
    if (!engine) co_return;
    // The component lives in this coroutine's frame and the request holds only its address, so
    // show must be awaited here before the frame goes.
    QQmlComponent content(engine, QUrl(QStringLiteral("qrc:/Ombrix/shell/AboutOmbrixContent.qml")));
    VlmDialogRequest request;
    request.type = BaseDialogType::Info;
    request.title = QStringLiteral("Ombrix");
    request.content = &content;
    request.contentProperties = {{QStringLiteral("version"), QStringLiteral("v") + info.version}};
    co_await dialogs->show(std::move(request));
}

QCoro::Task<> AboutOmbrix::openWebsite() {
    QDesktopServices::openUrl(websiteUrl());
    co_return;
}

QCoro::Task<> AboutOmbrix::openTermsOfUse() {
    QDesktopServices::openUrl(termsOfUseUrl());
    co_return;
}

QCoro::Task<> AboutOmbrix::writeEmail() {
    QDesktopServices::openUrl(makerEmailUrl());
    co_return;
}

QCoro::Task<> AboutOmbrix::openBannerLink(QUrl url, QString action) {
    // Opened before the report, so a slow or failing request does not hold up the link.
    QDesktopServices::openUrl(url);
    co_await PiwikTrackingService().trackAction(action);
}
