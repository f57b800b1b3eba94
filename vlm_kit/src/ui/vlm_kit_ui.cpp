/*
 * Makes the library's C++ types known to QML under the module "VlmKit" and loads the icon font.
 * The registration step can run early on its own, since the full initialisation calls it again
 * without effect.
 */
#include "vlm_kit/src/ui/vlm_kit_ui.h"

#include "vlm_kit/src/controller/vlm_future.h"
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"
#include "vlm_kit/src/service/vlm_translator.h"
#include "vlm_kit/src/ui/icons/vlm_icons.h"
#include "vlm_kit/src/viewmodels/vlm_navigation_drawer_viewmodel.h"

#include <QQmlEngine>

void qml_register_types_VlmKit();

void vlmKitInitialise() {
    vlmKitRegisterTypes();
    VlmIcons::ensureFontLoaded();
}

void vlmKitRegisterTypes() {
    // Lets vlmKitInitialise follow an earlier vlmKitRegisterTypes without registering anything
    // twice.
    static bool done = false;
    if (done) return;
    done = true;
    qml_register_types_VlmKit();
    const char* uri = "VlmKit";
    // The one lookup of the process, shared by every engine.
    qmlRegisterSingletonType<VlmTranslator>(uri, 1, 0, "VlmTr", [](QQmlEngine*, QJSEngine*) -> QObject* {
        VlmTranslator* translator = &VlmTranslator::instance();
        // A QML engine otherwise takes ownership of the singleton object it is handed and would
        // delete the shared translator when it shuts down.
        QJSEngine::setObjectOwnership(translator, QJSEngine::CppOwnership);
        return translator;
    });
    // QML can name these types, for instance in properties, but not create them; the text is the
    // error shown when it tries.
    qmlRegisterUncreatableType<AbstractControl>(uri, 1, 0, "AbstractControl", QStringLiteral("made by view models"));
    qmlRegisterUncreatableType<FormControl>(uri, 1, 0, "FormControl", QStringLiteral("made by view models"));
    qmlRegisterUncreatableType<FormGroup>(uri, 1, 0, "FormGroup", QStringLiteral("made by view models"));
    qmlRegisterUncreatableType<FormArray>(uri, 1, 0, "FormArray", QStringLiteral("made by view models"));
    qmlRegisterUncreatableType<VlmFuture>(uri, 1, 0, "VlmFuture", QStringLiteral("returned by view models"));
    qmlRegisterUncreatableType<VlmNavigationService>(uri, 1, 0, "VlmNavigationService", QStringLiteral("a service"));
    qmlRegisterType<VlmNavigationDrawerViewmodel>(uri, 1, 0, "VlmNavigationDrawerViewmodel");
}
