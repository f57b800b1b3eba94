/*
 * Splits the set-up into type registration, done once per process, and the import path, which each
 * engine needs for itself.
 */
#include "app/ombrix_ui.h"

#include "vlm_kit/src/ui/vlm_kit_ui.h"

#include <QQmlEngine>

void qml_register_types_Ombrix();

void ombrixUiRegisterTypes(QQmlEngine& engine) {
    // The initialiser of a local static runs at the first call only.
    static const bool registered = [] {
        vlmKitRegisterTypes();
        qml_register_types_Ombrix();
        return true;
    }();
    Q_UNUSED(registered);
    // The module's files sit at ":/Ombrix".
    engine.addImportPath(QStringLiteral("qrc:/"));
}

void ombrixUiInitialise(QQmlEngine& engine) {
    ombrixUiRegisterTypes(engine);
    vlmKitInitialise();
}
