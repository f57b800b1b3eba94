/*
 * Checks how translation tables are loaded and how texts are found in them. The loader merges a
 * library table and an application table into one JSON object; the translator receives such an
 * object with its locale through setTable, and then looks up keys, fills placeholders and picks
 * plural forms. Loader tests mostly write small tables to temporary folders, translator tests
 * parse theirs from literals, and one test joins both parts by loading the library's own tables.
 * The choice of a locale is tested separately, from a saved value, the system's name and a
 * fallback.
 */
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vlm_translator_test {

// Gives a test its own library and application folders. QTemporaryDir removes them when the struct
// goes out of scope, so tables must be read while it is alive.
struct Tables {
    QTemporaryDir dir;
    QString library() const { return dir.path() + QStringLiteral("/lib"); }
    QString application() const { return dir.path() + QStringLiteral("/app"); }

    // QFile creates files but not folders, so both must exist before the first write.
    Tables() {
        QDir(dir.path()).mkpath(QStringLiteral("lib"));
        QDir(dir.path()).mkpath(QStringLiteral("app"));
    }
    // WriteOnly truncates, so writing to the same path again replaces the earlier table.
    void write(const QString& path, const QByteArray& json) const {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(json);
    }
};

// The country is empty, so the application table for this locale is en.json; with a country, as in
// fr and FR, it is fr-FR.json.
VlmLocale en() { return {QStringLiteral("en"), QString()}; }

TEST(VlmAssetLoader, ApplicationEntriesReplaceLibraryEntriesByTopLevelKey) {
    Tables t;
    t.write(t.library() + "/en.json", R"({"vlm": {"common": {"ok": "OK", "cancel": "Cancel"}}, "shared": "library"})");
    t.write(t.application() + "/en.json", R"({"vlm": {"common": {"ok": "Fine"}}, "shared": "application", "own": "x"})");
    VlmAssetLoader loader(t.library(), t.application());
    // The tables come from the two folders given to the constructor, not from the path passed
    // here.
    const QJsonObject table = test_support::runTask(loader.load(QStringLiteral("assets/i18n"), en()));
    EXPECT_EQ(table.value("shared").toString(), "application");
    EXPECT_EQ(table.value("own").toString(), "x");
    // The merge is shallow: the application's "vlm" object replaces the library's whole.
    EXPECT_EQ(QJsonDocument(table.value("vlm").toObject()).toJson(QJsonDocument::Compact), R"({"common":{"ok":"Fine"}})");
}

TEST(VlmAssetLoader, LanguageWithoutLibraryTableLoadsApplicationTableAlone) {
    Tables t;
    t.write(t.library() + "/en.json", R"({"a": "library"})");
    t.write(t.application() + "/fr-FR.json", R"({"b": "application"})");
    VlmAssetLoader loader(t.library(), t.application());
    const QJsonObject table = loader.loadNow({QStringLiteral("fr"), QStringLiteral("FR")});
    // The English library table does not stand in for the missing French one: its key "a" is
    // absent.
    EXPECT_EQ(table.keys(), QStringList{"b"});
}

TEST(VlmAssetLoader, GermanInGermanyReadsLanguageTableAndLocaleTable) {
    Tables t;
    t.write(t.library() + "/de.json", R"({"a": "Bibliothek"})");
    t.write(t.application() + "/de-DE.json", R"({"b": "Anwendung"})");
    VlmAssetLoader loader(t.library(), t.application());
    // The two sides use different file names for one locale: the library table goes by language
    // alone, de.json, and the application table by language and country, de-DE.json.
    const QJsonObject table = loader.loadNow({QStringLiteral("de"), QStringLiteral("DE")});
    EXPECT_EQ(table.value("a").toString(), "Bibliothek");
    EXPECT_EQ(table.value("b").toString(), "Anwendung");
}

TEST(VlmAssetLoader, MissingOrNonObjectTableFailsTheLoad) {
    Tables t;
    // The library table stays present and valid throughout, so each failure below comes from the
    // application table.
    t.write(t.library() + "/en.json", R"({"a": 1})");
    VlmAssetLoader loader(t.library(), t.application());
    EXPECT_THROW(loader.loadNow(en()), FormatException);  // no application table
    t.write(t.application() + "/en.json", R"(["not", "an", "object"])");
    EXPECT_THROW(loader.loadNow(en()), FormatException);
    t.write(t.application() + "/en.json", R"({"broken": )");
    // The error raised inside the task comes out of runTask with the same type that loadNow
    // throws.
    EXPECT_THROW(test_support::runTask(loader.load(QString(), en())), FormatException);
}

TEST(VlmAssetLoader, SupportedLocalesAreEnglishGermanItalian) {
    VlmAssetLoader loader;
    // Stops the test on a wrong size, since the lines below index into the list.
    ASSERT_EQ(loader.supportedLocales().size(), 3);
    EXPECT_EQ(loader.supportedLocales()[0].text(), "en-US");
    EXPECT_EQ(loader.supportedLocales()[1].text(), "de-DE");
    EXPECT_EQ(loader.supportedLocales()[2].text(), "it-IT");
}

TEST(VlmAssetLoader, LibraryTablesCarryEveryLibraryKey) {
    const QStringList keys{"vlm.common.ok", "vlm.common.save", "vlm.common.confirm", "vlm.common.yes",
                           "vlm.common.no", "vlm.common.delete", "vlm.common.cancel", "vlm.common.fieldrequired",
                           "vlm.common.emailnotvalid", "vlm.dialog.formtitle", "vlm.dialog.errortitle",
                           "vlm.dialog.warningtitle", "vlm.dialog.informationtitle", "vlm.dialog.confirmtitle",
                           "vlm.dialog.confirmdeletetitle"};
    for (const QString language : {"en", "de", "it"}) {
        QTemporaryDir app;
        QFile f(app.path() + "/" + language + ".json");
        f.open(QIODevice::WriteOnly);
        // A missing application table would fail the load, and an empty object adds no entries, so
        // the keys found below must come from the library table.
        f.write("{}");
        f.close();
        VlmTranslator translator;
        // The ":/" prefix reads from Qt's compiled-in resources, not from the disk.
        translator.setTable(VlmAssetLoader(QStringLiteral(":/vlm_kit/assets/i18n"), app.path()).loadNow({language, {}}),
                            {language, {}});
        for (const QString& key : keys) EXPECT_TRUE(translator.contains(key)) << language.toStdString() << " " << key.toStdString();
    }
}

TEST(VlmTranslator, LooksUpDirectKeyBeforeNestedFormAndMissingKeyReadsAsItself) {
    VlmTranslator tr;
    tr.setTable(QJsonDocument::fromJson(R"({
        "vlm.common.ok": "direct",
        "vlm": {"common": {"ok": "nested", "yes": "Yes"}},
        "group": {"leaf": {"deeper": "text"}}
    })").object(), {"en", {}});
    // A flat entry with the whole dotted name wins over the nested path of the same name. The next
    // key has no flat entry and is found by descending through vlm and common.
    EXPECT_EQ(tr.t("vlm.common.ok"), "direct");
    EXPECT_EQ(tr.t("vlm.common.yes"), "Yes");
    EXPECT_EQ(tr.t("group.leaf.deeper"), "text");
    EXPECT_EQ(tr.t("Cancel"), "Cancel");
    EXPECT_EQ(tr.t("group.leaf"), "group.leaf");  // an object is not a text
    EXPECT_EQ(tr.t("vlm.common.missing"), "vlm.common.missing");
}

TEST(VlmTranslator, FillsPositionalAndNamedArguments) {
    VlmTranslator tr;
    tr.setTable(QJsonDocument::fromJson(R"({
        "pos": "{0} of {1} [{0}]",
        "named": "Hello {name}, {count} new",
        "mixed": "{0} and {unknown} and {5}"
    })").object(), {"en", {}});
    // A placeholder may occur more than once, and the number 7 is turned into text.
    EXPECT_EQ(tr.t("pos", QVariantList{"3", 7}), "3 of 7 [3]");
    EXPECT_EQ(tr.tr("pos", QStringList{"a", "b"}), "a of b [a]");
    EXPECT_EQ(tr.t("named", QVariantMap{{"name", "Ann"}, {"count", 2}}), "Hello Ann, 2 new");
    // Placeholders without an argument stay as written: a single value fills {0} and leaves
    // {unknown} and {5} untouched.
    EXPECT_EQ(tr.t("mixed", QVariantList{"x"}), "x and {unknown} and {5}");
    // An argument's own braces are not read again.
    EXPECT_EQ(tr.t("pos", QVariantList{"{1}", "b"}), "{1} of b [{1}]");
}

TEST(VlmTranslator, ChoosesPluralFormByCount) {
    VlmTranslator tr;
    tr.setTable(QJsonDocument::fromJson(R"({
        "changes": {"zero": "No changes", "one": "{count} change", "other": "{count} changes in {0}"},
        "files": {"one": "one file", "other": "{count} files"},
        "flat": "{count} items"
    })").object(), {"en", {}});
    // The zero form is used because this entry has one. The "files" entry below has none, so a
    // count of 0 takes its other form and gives "0 files".
    EXPECT_EQ(tr.plural("changes", 0), "No changes");
    EXPECT_EQ(tr.plural("changes", 1), "1 change");
    // The count fills {count} only; {0} takes the first extra argument, here a.json and not 5.
    EXPECT_EQ(tr.plural("changes", 5, QVariantList{"a.json"}), "5 changes in a.json");
    EXPECT_EQ(tr.plural("files", 0), "0 files");
    // A fractional count takes the other form and is printed without rounding.
    EXPECT_EQ(tr.plural("files", 2.5), "2.5 files");
    // An entry that is a plain text instead of a set of forms is used directly, with {count} still
    // filled in.
    EXPECT_EQ(tr.plural("flat", 3), "3 items");
    EXPECT_EQ(tr.plural("absent", 3), "absent");
}

TEST(VlmTranslator, ChoosesEnglishWhateverTheSystemSays) {
    const auto supported = VlmTranslator::applicationLocales();
    const auto fallback = VlmTranslator::fallbackLocale();
    struct Case { std::optional<QString> saved; QString system; };
    // A system language that is not offered, a saved "fr", an encoding suffix and the neutral "C"
    // locale must all end at English.
    for (const Case& c : {Case{std::nullopt, "de_DE"}, Case{std::nullopt, "en_US.UTF-8"}, Case{"fr", "de_DE"},
                          Case{std::nullopt, "C"}}) {
        EXPECT_EQ(VlmTranslator::chooseLocale(supported, fallback, c.saved, c.system).text(), "en");
    }
    const QList<VlmLocale> several{{"en", {}}, {"de", "DE"}, {"de", "AT"}};
    // de_AT has an exact entry. de_CH has none, so it falls back to the same language and gets
    // de-DE, the first German entry in the list.
    EXPECT_EQ(VlmTranslator::chooseLocale(several, fallback, std::nullopt, "de_AT").text(), "de-AT");
    EXPECT_EQ(VlmTranslator::chooseLocale(several, fallback, std::nullopt, "de_CH").text(), "de-DE");
    // A saved choice comes before the system's locale.
    EXPECT_EQ(VlmTranslator::chooseLocale(several, fallback, QString("de-DE"), "it_IT").text(), "de-DE");
}

}  // namespace vlm_translator_test
