/*
 * Checks the model behind the form for a payload generator, from typed text to the generator it
 * builds. Values are entered through the controls as a user would, then the tests read validity,
 * error keys, the result of build or the samples of a preview. Switching the kind keeps what was
 * typed for each kind but clears the preview. Some errors depend on more than one control:
 * waypoints on the mode, and a template's text on the list of its fields.
 */
#include "app/simulator/widgets/generator_editor_model.h"
#include "english_table.h"
#include "qt_print.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace generator_editor_model_test {

using namespace std::chrono_literals;

GeneratorPtr defaults(GeneratorType type) { return PayloadGenerator::defaultOf(type); }

// Enters the value the way the user interface does, as a change made by the user and not as a
// value set by code. The cast is unchecked, so the name must be that of a single control and not
// of a group.
void type(FormGroup* form, const char* name, const QVariant& value) {
    static_cast<FormControl*>(form->control(QString::fromLatin1(name)))->updateFromUser(value);
}

TEST(GeneratorEditorModel, SwitchingKindsKeepsWhatWasTyped) {
    GeneratorEditorModel model(defaults(GeneratorType::randomNumber));
    type(model.form(), "min", "-5,5");
    model.setType(GeneratorType::counter);
    // The counter's form shows its own default, untouched by what was typed for the random number.
    // After switching back, -5,5 is still there and is read as -5.5, since a comma is accepted as
    // the decimal sign.
    EXPECT_EQ(GeneratorEditorModel::readReal(model.control("start")->value()), 1.0);
    model.setType(GeneratorType::randomNumber);
    const auto built = std::static_pointer_cast<const RandomNumberGenerator>(model.build());
    EXPECT_EQ(built->min, -5.5);
    EXPECT_EQ(model.availableTypes().size(), 11u);
    // With the second argument true, two of the 11 kinds are not offered.
    EXPECT_EQ(GeneratorEditorModel(defaults(GeneratorType::randomNumber), true).availableTypes().size(), 9u);
}

TEST(GeneratorEditorModel, Waypoints) {
    struct Case {
        QString text;
        std::optional<size_t> count;
    };
    // No count means that the whole text is refused, even if some lines are good: in the first
    // case 12 has no second number. Blank lines and spaces around the numbers are skipped, both
    // line endings work, and an empty text is a valid list of no points. Latitude ends at 90 and
    // longitude at 180, the limits included.
    const std::vector<Case> cases{
        {"48.1,11.5\n12", std::nullopt},
        {"48.1, 11.5\n\n 48.2 , 11.6 ", 2},
        {"90,-180", 1},
        {"90.5,0", std::nullopt},
        {"0,180.5", std::nullopt},
        {"1,2,3", std::nullopt},
        {"1,2\r\n3,4\r\n", 2},
        {"", 0},
        {"a,b", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto points = GeneratorEditorModel::parseWaypoints(c.text);
        // Stops the test if one side has a value and the other has not, because the comparison
        // below reads the expected count without asking again.
        ASSERT_EQ(points.has_value(), c.count.has_value()) << c.text.toStdString();
        if (points) {
            EXPECT_EQ(points->size(), *c.count) << c.text.toStdString();
        }
    }

    GeneratorEditorModel model(defaults(GeneratorType::gpsTrack));
    FormGroup* form = model.form();
    type(form, "mode", "route");
    // One well-formed point is too few for a route but no fault when wandering, so changing the
    // mode alone has to validate the waypoints again. A line that cannot be read is an error in
    // both modes, as the last check shows while the mode is still wander.
    type(form, "waypoints", "48.1,11.5");
    EXPECT_TRUE(form->control("waypoints")->hasError("tooFewWaypoints"));
    type(form, "mode", "wander");
    EXPECT_TRUE(form->control("waypoints")->valid());
    type(form, "waypoints", "48.1,11.5\n12");
    EXPECT_EQ(form->control("waypoints")->errorKey(), "simulator.waypoints.error");
}

TEST(GeneratorEditorModel, TemplateReferencesFollowTheFieldList) {
    test_support::loadEnglish();
    GeneratorEditorModel model(defaults(GeneratorType::randomWalk));
    model.setType(GeneratorType::template_);
    ASSERT_FALSE(model.templateFields().empty());
    AbstractControl* text = model.control("template");
    type(model.form(), "template", "{\"t\": \"{{ts}}\", \"v\": {{value}}}");
    EXPECT_TRUE(text->valid());
    // The field is found by name, not by a fixed position. Subtracting the start of the list turns
    // the iterator into the index that removeTemplateField takes.
    const auto index = std::find_if(model.templateFields().begin(), model.templateFields().end(),
                                    [](const TemplateField& f) { return f.name == "ts"; }) - model.templateFields().begin();
    model.removeTemplateField(int(index));
    // The text has not changed since it was valid; removing the field alone makes the reference to
    // ts unknown. The error is there at once, while its message is read after the control has been
    // marked as touched.
    ASSERT_TRUE(text->hasError("unknownFields"));
    text->markAsTouched();
    EXPECT_EQ(text->errorText(), "Unknown fields: ts");
    // The suggestion starts from the number of fields plus one. With only value left it is field2,
    // and after that has been added it is field3.
    EXPECT_EQ(model.newFieldName(), "field2");
    model.addTemplateField({"field2", defaults(GeneratorType::counter)});
    EXPECT_EQ(model.newFieldName(), "field3");
    model.addTemplateField({"field3", defaults(GeneratorType::counter)});
    // value, field4, field3: the count gives 4, which is taken.
    model.replaceTemplateField(1, {"field4", defaults(GeneratorType::counter)});
    EXPECT_EQ(model.newFieldName(), "field5");
}

TEST(GeneratorEditorModel, BuildReadsTheFormBack) {
    GeneratorEditorModel model(defaults(GeneratorType::randomImage));
    type(model.form(), "extensions", " .PNG, jpg, , gif ");
    type(model.form(), "folderPath", " /tmp/x ");
    auto image = std::static_pointer_cast<const RandomImageGenerator>(model.build());
    // Each entry is trimmed, lowercased and given a leading dot if it has none, and the empty
    // entry between the commas is dropped: .PNG becomes .png and jpg becomes .jpg.
    EXPECT_EQ(image->extensions, (QStringList{".png", ".jpg", ".gif"}));
    EXPECT_EQ(image->folderPath, "/tmp/x");

    model.setType(GeneratorType::valueList);
    type(model.form(), "values", " a \n\n b\r\n");
    EXPECT_EQ(std::static_pointer_cast<const ValueListGenerator>(model.build())->values, (QStringList{"a", "b"}));

    model.setType(GeneratorType::timestamp);
    // A null value falls back to a choice that depends on the field: utc is read as true here,
    // while validateJson below is read as false.
    type(model.form(), "utc", QVariant());
    EXPECT_TRUE(std::static_pointer_cast<const TimestampGenerator>(model.build())->utc);

    model.setType(GeneratorType::template_);
    type(model.form(), "validateJson", QVariant());
    EXPECT_FALSE(std::static_pointer_cast<const TemplateGenerator>(model.build())->validateJson);

    model.setType(GeneratorType::gpsTrack);
    type(model.form(), "waypoints", "1,2\n3.5, -4");
    type(model.form(), "turnRate", "7");
    const auto gps = std::static_pointer_cast<const GpsTrackGenerator>(model.build());
    EXPECT_EQ(gps->waypoints, (std::vector<GpsPoint>{{1, 2}, {3.5, -4}}));
    EXPECT_EQ(gps->turnRateDegPerSecond, 7);
    GpsTrackGenerator stored;
    stored.waypoints = {{48, 11.5}};
    GeneratorEditorModel reopened(std::make_shared<GpsTrackGenerator>(stored));
    // A stored whole number is shown with one decimal, 48 as 48.0, and the point is written in the
    // same form that parseWaypoints reads.
    EXPECT_EQ(reopened.control("waypoints")->value().toString(), "48.0,11.5");
}

TEST(GeneratorEditorModel, Validators) {
    struct Case {
        GeneratorType type;
        const char* control;
        QVariant value;
        QString error;  // empty: valid
    };
    // The limits belong to the valid range, so 1000000, -90 and 1,0 pass while 1000001, 180.1 and
    // 1.01 do not. A decimals value of 1.5 counts as missing because it is no whole number, and
    // blank text counts as missing where a value is needed. resetAfter may be left empty, but 0 is
    // below its minimum.
    const std::vector<Case> cases{
        {GeneratorType::counter, "resetAfter", "0", "min"},
        {GeneratorType::counter, "resetAfter", "", ""},
        {GeneratorType::counter, "resetAfter", "3", ""},
        {GeneratorType::counter, "decimals", "11", "max"},
        {GeneratorType::counter, "decimals", "1.5", "required"},
        {GeneratorType::counter, "start", "abc", "number"},
        {GeneratorType::counter, "start", " ", "required"},
        {GeneratorType::randomString, "maxLength", "1000000", ""},
        {GeneratorType::randomString, "maxLength", "1000001", "max"},
        {GeneratorType::randomString, "minLength", "1000001", "max"},
        {GeneratorType::randomString, "minLength", "-1", "min"},
        {GeneratorType::randomString, "charSet", "", "required"},
        {GeneratorType::boolean, "trueProbability", "1,0", ""},
        {GeneratorType::boolean, "trueProbability", "1.01", "max"},
        {GeneratorType::wave, "periodSeconds", "0.0005", "min"},
        {GeneratorType::gpsTrack, "centerLat", "-90", ""},
        {GeneratorType::gpsTrack, "centerLon", "180.1", "max"},
        {GeneratorType::gpsTrack, "radiusMeters", "0.5", "min"},
        {GeneratorType::template_, "template", "  ", "required"},
        // 256 KiB in UTF-8 at most: 131,072 two-byte characters pass, one more does not.
        {GeneratorType::template_, "template", QString(131'072, QChar(0x00e9)), ""},
        {GeneratorType::template_, "template", QString(131'072, QChar(0x00e9)) + u'x', "templateTooLarge"},
        {GeneratorType::template_, "template", QString(8'000'000, u'x'), "templateTooLarge"},
    };
    for (const auto& c : cases) {
        // A new model for each case, so that no value from the case before can add an error of its
        // own.
        GeneratorEditorModel model(defaults(c.type));
        type(model.form(), c.control, c.value);
        const AbstractControl* control = model.control(c.control);
        if (c.error.isEmpty()) EXPECT_TRUE(control->valid()) << c.control << " " << c.value.toString().toStdString();
        else EXPECT_EQ(control->errors().firstKey(), c.error) << c.control << " " << c.value.toString().toStdString();
    }
}

TEST(GeneratorEditorModel, Previews) {
    {
        GeneratorEditorModel model(defaults(GeneratorType::randomWalk));
        model.generatePreview("dev", 1, 1000ms);
        ASSERT_TRUE(model.preview());
        // A generator of plain numbers gives the 20 samples twice, as text and as numbers. The
        // numbers are absent as soon as the samples are not purely numeric, as with timestamps or
        // with the prefix n= further down.
        EXPECT_EQ(model.preview()->samples.size(), 20);
        ASSERT_TRUE(model.preview()->numbers);
        EXPECT_EQ(model.preview()->numbers->size(), 20u);
    }
    {
        GeneratorEditorModel model(defaults(GeneratorType::timestamp));
        model.generatePreview("dev", 1, 1000ms);
        EXPECT_EQ(model.preview()->samples.size(), 20);
        EXPECT_FALSE(model.preview()->numbers);
    }
    {
        GeneratorEditorModel model(defaults(GeneratorType::counter));
        type(model.form(), "prefix", "n=");
        model.generatePreview("dev", 1, 1000ms);
        EXPECT_EQ(model.preview()->samples.size(), 20);
        EXPECT_EQ(model.preview()->samples.front(), "n=1");
        EXPECT_FALSE(model.preview()->numbers);
        // The kind's change clears the preview.
        model.setType(GeneratorType::wave);
        EXPECT_FALSE(model.preview());
    }
    {
        GeneratorEditorModel model(defaults(GeneratorType::template_));
        model.generatePreview("dev", 1, 1000ms);
        // A template gives one sample where the other kinds give 20.
        EXPECT_EQ(model.preview()->samples.size(), 1);
        EXPECT_FALSE(model.preview()->invalidJson);
        type(model.form(), "template", "not {{value}} json");
        model.generatePreview("dev", 1, 1000ms);
        // Text that is not JSON is only marked as such. It is still a preview, so error stays
        // empty; compare the missing folder below, where there is an error and no sample.
        EXPECT_TRUE(model.preview()->invalidJson);
        EXPECT_FALSE(model.preview()->error);
    }
    {
        QTemporaryDir dir;
        GeneratorEditorModel model(defaults(GeneratorType::randomImage));
        // A path inside a temporary directory made for this test, so it is certain that the folder
        // does not exist on the machine.
        type(model.form(), "folderPath", dir.filePath("missing"));
        model.generatePreview("dev", 1, 1000ms);
        ASSERT_TRUE(model.preview());
        EXPECT_TRUE(model.preview()->error);
        EXPECT_TRUE(model.preview()->samples.isEmpty());
        EXPECT_FALSE(model.preview()->numbers);
    }
    {
        // An invalid form makes no preview.
        GeneratorEditorModel model(defaults(GeneratorType::randomNumber));
        type(model.form(), "min", "x");
        model.generatePreview("dev", 1, 1000ms);
        EXPECT_FALSE(model.preview());
    }
}

}  // namespace generator_editor_model_test
