// The program's own tables and the foundation library's controls, as the
// application library carries them.
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"
#include "vlm_kit/src/ui/vlm_kit_ui.h"

#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

namespace translation_tables_test {

TEST(TranslationTables, EnglishTableMergesLibraryAndApplication) {
    VlmTranslator tr;
    tr.setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()), VlmTranslator::fallbackLocale());
    EXPECT_EQ(tr.t("vlm.common.ok"), "OK");
    EXPECT_EQ(tr.t("vlm.dialog.errortitle"), "Error");
    EXPECT_EQ(tr.t("projectedit.title"), "Project settings");
    EXPECT_EQ(tr.t("Cancel"), "Cancel");
    EXPECT_EQ(tr.t("mqtt.subscribefailedreason.error", QVariantList{"a/#", "Not authorized"}),
              "The broker refused the subscription to a/#: Not authorized");
    EXPECT_EQ(tr.plural("retaineddialog.found", 1, QVariantMap{{"filter", "#"}}), "1 retained message under #");
    EXPECT_EQ(tr.plural("retaineddialog.found", 3, QVariantMap{{"filter", "#"}}), "3 retained messages under #");
}

TEST(TranslationTables, EveryEntryIsATextOrPluralFormsWithOther) {
    const QJsonObject table = VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale());
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.key() == QStringLiteral("vlm")) continue;  // the library's nested table
        if (it.value().isObject()) {
            EXPECT_TRUE(it.value().toObject().value("other").isString()) << it.key().toStdString();
        } else {
            ASSERT_TRUE(it.value().isString()) << it.key().toStdString();
            EXPECT_FALSE(it.value().toString().isEmpty()) << it.key().toStdString();
        }
    }
}

TEST(TranslationTables, LibraryControlsLoadInTheApplication) {
    vlmKitInitialise();
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()),
                                       VlmTranslator::fallbackLocale());
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport VlmKit\nItem { property string ok: VlmTr.t('vlm.common.ok')\n"
                      " property string positional: VlmTr.t('mqtt.subscribefailedreason.error', ['a/#', 'No'])\n"
                      " property string plural: VlmTr.plural('retaineddialog.found', 2, {filter: 'x/#'})\n"
                      " VlmMarkdownText { text: '**x**' }\n VlmPlainText { text: '<b>y</b>' } }",
                      QUrl(QStringLiteral("qrc:/wiring.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("ok").toString(), "OK");
    EXPECT_EQ(object->property("positional").toString(), "The broker refused the subscription to a/#: No");
    EXPECT_EQ(object->property("plural").toString(), "2 retained messages under x/#");
    VlmTranslator::instance().setTable({}, VlmTranslator::fallbackLocale());
}

}  // namespace translation_tables_test
