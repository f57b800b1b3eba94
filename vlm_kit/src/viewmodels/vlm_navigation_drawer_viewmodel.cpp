/*
 * Keeps the texts of the drawer and tells listeners when they change. Package information comes
 * through a coroutine that stores its result with setPackageInfo, and informationLine then picks
 * it up.
 */
#include "vlm_kit/src/viewmodels/vlm_navigation_drawer_viewmodel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>

VlmNavigationDrawerViewmodel::VlmNavigationDrawerViewmodel(QObject* parent) : VlmChangeNotifier(parent) {}

void VlmNavigationDrawerViewmodel::setNoticeText(const QString& text) {
    if (_noticeText == text) return;
    _noticeText = text;
    notifyListeners();
}

void VlmNavigationDrawerViewmodel::setWebsiteText(const QString& text) {
    if (_websiteText == text) return;
    _websiteText = text;
    notifyListeners();
}

void VlmNavigationDrawerViewmodel::setWebsiteUrl(const QString& url) {
    if (_websiteUrl == url) return;
    _websiteUrl = url;
    notifyListeners();
}

QString VlmNavigationDrawerViewmodel::versionText(const std::optional<VlmPackageInfo>& info) {
    if (!info) return {};
    // One arg() call fills both places, so a "%2" inside the version would not be replaced. The
    // trailing " - " joins the notice text that follows.
    return QStringLiteral("v%1 (%2) - ").arg(info->version, info->buildNumber);
}

void VlmNavigationDrawerViewmodel::setPackageInfo(std::optional<VlmPackageInfo> info) {
    _packageInfo = std::move(info);
    notifyListeners();
}

QCoro::Task<> VlmNavigationDrawerViewmodel::loadPackageInfo(QCoro::Task<VlmPackageInfo> request) {
    // The view model may be destroyed while the request is pending, so after the wait it is
    // reached only through this guarded pointer.
    QPointer<VlmNavigationDrawerViewmodel> self(this);
    std::optional<VlmPackageInfo> info;
    try {
        info = co_await std::move(request);
    } catch (...) {
        info.reset();
    }
    if (self && !self->disposed()) self->setPackageInfo(std::move(info));
}

VlmPackageInfo VlmNavigationDrawerViewmodel::currentPackageInfo() {
    const QVariant build = QCoreApplication::instance() ? QCoreApplication::instance()->property("buildNumber") : QVariant();
    // Without an application object or a "buildNumber" property the build number is "0".
    return VlmPackageInfo{QCoreApplication::applicationVersion(), build.isValid() ? build.toString() : QStringLiteral("0")};
}

void VlmNavigationDrawerViewmodel::requestPackageInfo() {
    // The lambda captures nothing, so its coroutine does not depend on the closure object.
    auto request = []() -> QCoro::Task<VlmPackageInfo> { co_return currentPackageInfo(); };
    loadPackageInfo(request());
}
