#pragma once

// Points QSettings (organization and application "Ombrix") at a fresh
// temporary folder for one test and gives the project passwords a fake
// secret store, so that no test touches the user's preferences or keyring.

#include "app/project/local_store.h"
#include "app/project/project_secrets.h"
#include "fake_secret_store.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace test_support {

class SettingsSandbox {
public:
    SettingsSandbox() : secrets(std::make_shared<FakeSecretStore>()) {
        QCoreApplication::setOrganizationName(QStringLiteral("Ombrix"));
        QCoreApplication::setApplicationName(QStringLiteral("Ombrix"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        ProjectSecrets::instance().reset();
        ProjectSecrets::instance().setBackend(secrets);
    }
    ~SettingsSandbox() {
        ProjectSecrets::instance().reset();
        ProjectSecrets::instance().setBackend(nullptr);
    }

    // The stored document as text, or a null string without one.
    QString document() const {
        QSettings settings;
        return settings.value(LocalStore::kKey).toString();
    }
    void setDocument(const QString& text) const {
        QSettings settings;
        settings.setValue(LocalStore::kKey, text);
        settings.sync();
    }
    QString settingsFile() const { return QSettings().fileName(); }

    QTemporaryDir dir;
    std::shared_ptr<FakeSecretStore> secrets;
};

}  // namespace test_support
