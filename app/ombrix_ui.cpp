#include "app/ombrix_ui.h"

#include "vlm_kit/src/ui/vlm_kit_ui.h"

#include <QQmlEngine>

void qml_register_types_Ombrix();

void ombrixUiInitialise(QQmlEngine& engine) {
    static const bool registered = [] {
        vlmKitInitialise();
        qml_register_types_Ombrix();
        return true;
    }();
    Q_UNUSED(registered);
    // The module's files sit at ":/Ombrix".
    engine.addImportPath(QStringLiteral("qrc:/"));
}
