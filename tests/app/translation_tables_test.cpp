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
    // A translator of its own keeps this test away from the shared instance that the QML test at
    // the end fills and empties.
    VlmTranslator tr;
    tr.setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()), VlmTranslator::fallbackLocale());
    EXPECT_EQ(tr.t("vlm.common.ok"), "OK");
    EXPECT_EQ(tr.t("vlm.dialog.errortitle"), "Error");
    EXPECT_EQ(tr.t("projectedit.title"), "Project settings");
    EXPECT_EQ(tr.t("Cancel"), "Cancel");
    // A list fills the placeholders by position: the filter comes first, then the reason.
    EXPECT_EQ(tr.t("mqtt.subscribefailedreason.error", QVariantList{"a/#", "Not authorized"}),
              "The broker refused the subscription to a/#: Not authorized");
    // The map holds just the filter. The number in the text comes from the count argument, which
    // also selects the singular or the plural form.
    EXPECT_EQ(tr.plural("retaineddialog.found", 1, QVariantMap{{"filter", "#"}}), "1 retained message under #");
    EXPECT_EQ(tr.plural("retaineddialog.found", 3, QVariantMap{{"filter", "#"}}), "3 retained messages under #");
}

TEST(TranslationTables, EveryEntryIsATextOrPluralFormsWithOther) {
    const QJsonObject table = VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale());
    // Walks the merged table itself, so a new entry is checked without being named here.
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.key() == QStringLiteral("vlm")) continue;  // the library's nested table
        if (it.value().isObject()) {
            // An entry that is an object holds plural forms. The "other" form is the one that
            // English needs for every count except one, so an entry without it could not show 0 or
            // 2.
            EXPECT_TRUE(it.value().toObject().value("other").isString()) << it.key().toStdString();
        } else {
            // A value that is neither an object nor a text ends the test here, while an empty text
            // is reported and the loop goes on.
            ASSERT_TRUE(it.value().isString()) << it.key().toStdString();
            EXPECT_FALSE(it.value().toString().isEmpty()) << it.key().toStdString();
        }
    }
}

// Every count that stands before a counted noun reads in the singular for one
// and in the plural otherwise, with the arguments its screen passes.
TEST(TranslationTables, CountsReadInTheSingularForOne) {
    VlmTranslator tr;
    tr.setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()), VlmTranslator::fallbackLocale());
    struct Case {
        const char* key;
        QStringList arguments;  // "#" stands for the count
        // Position of the count in the arguments. The loop below writes to this index and does not
        // search for "#", so the two must agree: in {"00:05", "#", "9 B"} it is 1.
        int countAt;
        const char* one;
        const char* two;
    };
    // One number per entry selects the form; the other arguments are fixed and must appear
    // unchanged. With the recording indicator the list becomes {"00:05", "1", "9 B"} and reads
    // "REC 00:05 · 1 message · 9 B". Where a text shows two numbers, countAt decides which one
    // counts: the progress line keeps its 7 published messages and varies the loops. A few entries
    // change more than the noun, such as "was" and "were" or "differs" and "differ", so the whole
    // sentence is compared.
    const Case cases[] = {
        {"brokerstatsdialog.topics.label", {"#"}, 0, "1 topic", "2 topics"},
        {"messagedetailview.hextruncated.label", {"#"}, 0, "… 1 more byte not shown", "… 2 more bytes not shown"},
        {"messagedetailview.texttruncated.label", {"#"}, 0,
         "… 1 more character not shown (the copy button copies the whole text)",
         "… 2 more characters not shown (the copy button copies them all)"},
        {"recindicator.recording.label", {"00:05", "#", "9 B"}, 1, "REC 00:05 · 1 message · 9 B",
         "REC 00:05 · 2 messages · 9 B"},
        {"export.topics.label", {"#", "5"}, 0, "Only the 1 played topic of 5", "Only the 2 played topics of 5"},
        {"split.bookmarks.label", {"0", "#"}, 1, "At its bookmarks (0), into 1 part", "At its bookmarks (0), into 2 parts"},
        {"split.topics.label", {"#"}, 0, "One recording per topic (1 topic)", "One recording per topic (2 topics)"},
        {"recorder.import.skipped", {"#"}, 0, "1 line could not be read and was skipped",
         "2 lines could not be read and were skipped"},
        {"recorder.messages.label", {"#"}, 0, "1 message", "2 messages"},
        {"timeline.gaps.more", {"#"}, 0, "1 more gap is not listed", "2 more gaps are not listed"},
        {"recordingmessages.count.label", {"#"}, 0, "1 message", "2 messages"},
        {"recordingcharts.skipped.label", {"#"}, 0, "1 message without a number was skipped",
         "2 messages without a number were skipped"},
        {"compare.different.label", {"#", "0", "3"}, 0, "1 topic differs, 0 only in A, 3 only in B",
         "2 topics differ, 0 only in A, 3 only in B"},
        {"recorder.saved.info", {"r", "#"}, 1, "Recording \"r\" saved with 1 message.",
         "Recording \"r\" saved with 2 messages."},
        {"recorder.topics.count", {"#"}, 0, "1 topic", "2 topics"},
        {"recorder.selectedtopics.label", {"1", "#"}, 1, "1 of 1 topic played", "1 of 2 topics played"},
        {"recorder.progress.label", {"00:01", "7", "0 s", "#"}, 3, "00:01 · 7 published · 0 s behind · 1 loop",
         "00:01 · 7 published · 0 s behind · 2 loops"},
        {"recorder.live.meta", {"00:01", "#", "9 B", "0"}, 1, "00:01 · 1 message · 9 B · 0 not recorded",
         "00:01 · 2 messages · 9 B · 0 not recorded"},
        {"recordinglist.filter.project.label", {"P", "1", "#"}, 2, "P: 1 of 1 recording", "P: 1 of 2 recordings"},
        {"recordinglist.filter.all.label", {"#"}, 0, "All projects: 1 recording", "All projects: 2 recordings"},
        {"recordinglist.live.meta", {"00:01", "#"}, 1, "Recording · 00:01 · 1 message", "Recording · 00:01 · 2 messages"},
        {"recorder.flightstopped.info", {"#"}, 0, "Flight recorder stopped after 1 save.",
         "Flight recorder stopped after 2 saves."},
        {"recorder.flightsaved.info", {"f", "#"}, 1, "Flight recording \"f\" saved with 1 message.",
         "Flight recording \"f\" saved with 2 messages."},
        {"savebufferdialog.note", {"#"}, 0, "The 1 message in the viewer will be saved as a new recording.",
         "The 2 messages in the viewer will be saved as a new recording."},
        {"savebufferdialog.dropped.note", {"#"}, 0,
         "1 older message was already dropped from the viewer and is not included.",
         "2 older messages were already dropped from the viewer and are not included."},
        {"simulator.topicdialog.userproperties.summary", {"#"}, 0, "1 user property", "2 user properties"},
        {"sparkplugsim.devices.label", {"1", "#"}, 1, "1 of 1 device online", "1 of 2 devices online"},
        {"vda5050sim.requests.label", {"#"}, 0, "1 open request", "2 open requests"},
        {"topicsviewer_commandbar.saverecording.done", {"s", "#"}, 1, "Saved \"s\" with 1 message",
         "Saved \"s\" with 2 messages"},
        {"discoverdialog.buffer.value", {"#"}, 0, "1 message in the buffer", "2 messages in the buffer"},
        {"docreview.summary.topics", {"#"}, 0, "1 topic", "2 topics"},
        {"docreview.summary.messages", {"#"}, 0, "1 message", "2 messages"},
        {"docreview.topiclimit.warning", {"#"}, 0,
         "The topic limit was reached: 1 message of further topics was not analysed.",
         "The topic limit was reached: 2 messages of further topics were not analysed."},
        {"documentation.discovery.messages", {"#"}, 0, "1 msg", "2 msgs"},
        {"documentation.discovery.topics", {"#"}, 0, "1 topic", "2 topics"},
        {"documentation.check.running", {"00:01", "#"}, 1, "00:01 · 1 msg checked", "00:01 · 2 msgs checked"},
        {"doctree.counts", {"#", "0"}, 0, "1 topic · 0 undocumented", "2 topics · 0 undocumented"},
    };
    for (const Case& c : cases) {
        // One and two are enough to reach both English forms.
        for (const int count : {1, 2}) {
            // A copy per count, because the table is constant and its "#" must still be there for
            // the next round.
            QStringList arguments = c.arguments;
            arguments[c.countAt] = QString::number(count);
            // The count goes in twice: as a number to select the form and as text among the
            // arguments to be shown. The expected texts hold characters such as … and ·, so they
            // are read as UTF-8, while plain Latin-1 is enough for the keys.
            EXPECT_EQ(tr.plural(QString::fromLatin1(c.key), count, arguments), QString::fromUtf8(count == 1 ? c.one : c.two))
                << c.key << " " << count;
        }
    }
    // The split lines keep their places: each counted piece is an argument.
    EXPECT_EQ(tr.t("docreview.summary", QStringList{tr.plural("docreview.summary.topics", 1, QStringList{"1"}), "3 s",
                                                    tr.plural("docreview.summary.messages", 1, QStringList{"1"})}),
              "1 topic analysed in 3 s, 1 message");
    // The pieces choose their forms independently: one message gives the singular and three topics
    // give the plural in the same line.
    EXPECT_EQ(tr.t("documentation.discovery.running",
                   QStringList{"00:04", tr.plural("documentation.discovery.messages", 1, QStringList{"1"}),
                               tr.plural("documentation.discovery.topics", 3, QStringList{"3"}), "0"}),
              "00:04 · 1 msg · 3 topics · 0 new");
}

TEST(TranslationTables, LibraryControlsLoadInTheApplication) {
    // Runs before the engine is used, since the QML below imports the VlmKit module.
    vlmKitInitialise();
    // The QML code names no translator, so the table goes into the shared instance. It must be
    // there before the object is created, because the bindings are evaluated then.
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()),
                                       VlmTranslator::fallbackLocale());
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The properties cover the three ways to ask for a text from QML: a plain key, an array filled
    // in by position, and an object filled in by name together with a count. The two text controls
    // are not read back; they are there to prove that the library's types can be created inside
    // the application.
    component.setData("import QtQuick\nimport VlmKit\nItem { property string ok: VlmTr.t('vlm.common.ok')\n"
                      " property string positional: VlmTr.t('mqtt.subscribefailedreason.error', ['a/#', 'No'])\n"
                      " property string plural: VlmTr.plural('retaineddialog.found', 2, {filter: 'x/#'})\n"
                      " VlmMarkdownText { text: '**x**' }\n VlmPlainText { text: '<b>y</b>' } }",
                      QUrl(QStringLiteral("qrc:/wiring.qml")));
    // create() hands the object to the caller. As it is declared after the engine and the
    // component, it is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    // A failed load gives a null object, so the test stops here and prints the QML error instead
    // of reading properties from it.
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("ok").toString(), "OK");
    EXPECT_EQ(object->property("positional").toString(), "The broker refused the subscription to a/#: No");
    EXPECT_EQ(object->property("plural").toString(), "2 retained messages under x/#");
    // Empties the shared instance again, so that tests running later in the same process do not
    // depend on this table.
    VlmTranslator::instance().setTable({}, VlmTranslator::fallbackLocale());
}

}  // namespace translation_tables_test
