#pragma once

#include "vlm_kit/src/models/vlm_package_info.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <optional>

// The state behind the navigation drawer's base: the notice and web address
// that the application gives and the package information that arrives later.
class VlmNavigationDrawerViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    Q_PROPERTY(QString noticeText READ noticeText WRITE setNoticeText NOTIFY changed)
    Q_PROPERTY(QString websiteText READ websiteText WRITE setWebsiteText NOTIFY changed)
    Q_PROPERTY(QString websiteUrl READ websiteUrl WRITE setWebsiteUrl NOTIFY changed)
    Q_PROPERTY(QString informationLine READ informationLine NOTIFY changed)

public:
    explicit VlmNavigationDrawerViewmodel(QObject* parent = nullptr);

    QString noticeText() const { return _noticeText; }
    void setNoticeText(const QString& text);
    QString websiteText() const { return _websiteText; }
    void setWebsiteText(const QString& text);
    QString websiteUrl() const { return _websiteUrl; }
    void setWebsiteUrl(const QString& url);

    // "v1.2.0 (7) - " and the notice text; the notice alone while the
    // package information is unknown.
    QString informationLine() const { return versionText(_packageInfo) + _noticeText; }
    static QString versionText(const std::optional<VlmPackageInfo>& info);

    void setPackageInfo(std::optional<VlmPackageInfo> info);
    // Asks for the package information; a failure leaves it unknown.
    QCoro::Task<> loadPackageInfo(QCoro::Task<VlmPackageInfo> request);
    // Loads the running program's package information.
    Q_INVOKABLE void requestPackageInfo();
    // The package information of the running program: the application's
    // version and its "buildNumber" property.
    static VlmPackageInfo currentPackageInfo();

private:
    QString _noticeText;
    QString _websiteText;
    QString _websiteUrl;
    std::optional<VlmPackageInfo> _packageInfo;
};
