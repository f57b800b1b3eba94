// The payload section of the message detail view: which view and header a
// message gets, the texts of its views and of the copy button, the JSON
// tree's model, and the QML section offscreen with a screenshot per view.

#include "tree_fixture.h"

#include "app/common/utils/json_diff.h"
#include "app/common/utils/payload_decoding.h"
#include "app/widgets/custom_theme.h"
#include "app/messages/topic_stats.h"
#include "app/message_viewer/widgets/json_tree_model.h"
#include "app/message_viewer/widgets/payload_section_presenter.h"
#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "app/widgets/payload_diff_model.h"
#include "app/widgets/tile_cache.h"
#include "app/widgets/tile_map_settings.h"
#include "app/widgets/tile_map_view.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <cmath>

namespace payload_section_test {

using tree_test::QmlWindow;
using View = PayloadSectionPresenter::PayloadView;

// Takes expected texts from the same translator keys instead of spelling them out, so assertions
// built with it survive a change of wording. Tests that must pin exact words, such as the
// truncation notes, use literals instead.
QString tr(const char* key, const QStringList& arguments = {}) {
    return VlmTranslator::instance().tr(QString::fromLatin1(key), arguments);
}

// Encodes a real PNG in memory, so type detection and the QML image both get data that can be
// loaded. The size is a parameter because the screen test checks the shown image against it, 160
// by 100 there.
QByteArray pngBytes(int width = 64, int height = 40) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x1565C0));
    for (int x = 0; x < width; ++x) image.setPixelColor(x, height / 2, Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer must be open for writing before save(); its output lands directly in bytes, which
    // is why nothing is copied back afterwards.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// gzip of {"on":true}
const QByteArray kGzipJson = QByteArray::fromHex("1f8b0800000000000203ab56cacf53b22a292a4dad0500f45134ef0b000000");

// A profile that owns "proto/<type>/<node>" and interprets every payload,
// labelled "Sparkplug" with the version "B".
class LabelledProfile : public test_messages::ProtoTopicsProfile {
public:
    // The id and the label are passed separately. The label is what the interpretation switch
    // shows in front of the version that interpret() sets.
    LabelledProfile() : ProtoTopicsProfile(QStringLiteral("sparkplug"), QStringLiteral("Sparkplug")) {}
    // Returns a result for any payload without looking at the data. The case "interpreted over a
    // decode error" needs this: the payload "!!" fails as base64, yet the topic still has an
    // interpretation to show. For proto/NDATA/node1 the summary becomes "NDATA of node1".
    std::shared_ptr<const Interpretation> interpret(const ProtocolTopic& topic, const ProtocolData&,
                                                    const InterpretationContext&) const override {
        auto result = std::make_shared<Interpretation>();
        result->version = QStringLiteral("B");
        result->summary = topic.messageType + QStringLiteral(" of ") + topic.key;
        return result;
    }
};

class PayloadSectionTest : public tree_test::TreeFixture {
protected:
    // make() has to run first, because it sets up the view model that the presenter is attached
    // to. The labelled profile is the one profile in the registry, so a topic outside "proto/"
    // gets no interpretation.
    PayloadSectionTest() {
        make(nullptr, ProtocolRegistry({std::make_shared<LabelledProfile>()}));
        presenter.setViewModel(vm.get());
    }
    // Delivers a message and selects it, as pressing it in a list does.
    ReceivedMqttMessagePtr show(const QString& topic, const QByteArray& payload, DateTime arrival = tree_test::at(0)) {
        // Delivery comes before selection, so the message is already part of its topic's history
        // when the presenter reacts to it. The statistics and the comparison with the previous
        // message depend on that history.
        auto m = deliver(topic, payload, arrival);
        vm->setSelectedMessage(m);
        return m;
    }

    // A member of the derived class, so it is destroyed before the view model held by the base
    // fixture, to which it is attached.
    PayloadSectionPresenter presenter;
};

// ---------------------------------------------------------------- the choice of view

TEST_F(PayloadSectionTest, EachMessageGetsItsViewHeaderAndCopyButton) {
    // One row of the decision table: the inputs are topic, payload, decoder and the two switches,
    // the rest is what the header and body must show for them.
    struct Case {
        const char* name;
        QString topic;
        QByteArray payload;
        PayloadDecoder decoder;
        bool showChanges;
        bool raw;
        View view;
        QString chip;        // empty: the interpretation switch instead
        bool decoderChoice;  // the drop-down is offered
        bool copyVisible;
    };
    const QString binary = tr("messagedetailview.binary.label");
    using D = PayloadDecoder;
    // Topic t belongs to no profile, so it gets a chip. Topic p matches the labelled profile, so
    // it gets the interpretation switch, in the raw and changes views too.
    const QString t = QStringLiteral("plant/line");
    const QString p = QStringLiteral("proto/NDATA/node1");
    // Base64 and gzip results go through type detection again, so a decoded number gets the number
    // view, while a MessagePack number gets the text view under the decoder's own name. A base64
    // or gzip failure keeps the chip of the received text; a CBOR failure keeps the decoder's
    // name. Literals such as "\x81\xa1" "a\x01" are split because 'a' is a hex digit and would
    // otherwise be read as part of the escape before it.
    const std::vector<Case> cases{
        // auto: by the detected type
        {"text", t, "hello", D::automatic, false, false, View::TextView, "Text", true, true},
        {"number", t, "21.5", D::automatic, false, false, View::NumberView, "Number", true, true},
        {"object", t, "{\"a\":1}", D::automatic, false, false, View::JsonView, "Json", true, true},
        {"array reads as text", t, "[1,2]", D::automatic, false, false, View::TextView, "Text", true, true},
        {"image", t, pngBytes(), D::automatic, false, false, View::ImageView, "Image", true, false},
        {"position", t, "52.52,13.405", D::automatic, false, false, View::MapView, "GnssCoordinates", true, true},
        {"not UTF-8", t, "\xff\xfe\x01", D::automatic, false, false, View::HexView, binary, true, true},
        // base64 and gzip classify what they decoded
        {"base64 object", t, "eyJhIjoxfQ==", D::base64, false, false, View::JsonView, "Json", true, true},
        {"base64 number", t, "MjEuNQ==", D::base64, false, false, View::NumberView, "Number", true, true},
        {"base64 invalid", t, "!!no base64!!", D::base64, false, false, View::DecodeError, "Text", true, true},
        {"base64 to bytes", t, "//4B", D::base64, false, false, View::HexView, binary, true, true},
        {"gzip object", t, kGzipJson, D::gzip, false, false, View::JsonView, "Json", true, true},
        {"gzip invalid", t, "plain", D::gzip, false, false, View::DecodeError, "Text", true, true},
        // the other decoders name themselves
        {"hex", t, "{\"a\":1}", D::hex, false, false, View::HexView, tr("payloaddecoder.hex"), true, true},
        {"text decoder", t, "21.5", D::text, false, false, View::TextView, tr("payloaddecoder.text"), true, true},
        {"text decoder on bytes", t, "\xff\xfe", D::text, false, false, View::TextView, tr("payloaddecoder.text"), true, true},
        {"MessagePack map", t, "\x81\xa1" "a\x01", D::messagePack, false, false, View::JsonView,
         tr("payloaddecoder.messagePack"), true, true},
        {"MessagePack number", t, "\x05", D::messagePack, false, false, View::TextView,
         tr("payloaddecoder.messagePack"), true, true},
        {"CBOR text", t, "\x62hi", D::cbor, false, false, View::TextView, tr("payloaddecoder.cbor"), true, true},
        {"CBOR array", t, "\x82\x01\x02", D::cbor, false, false, View::JsonView, tr("payloaddecoder.cbor"), true, true},
        {"CBOR invalid", t, "\xff", D::cbor, false, false, View::DecodeError, tr("payloaddecoder.cbor"), true, true},
        // changes first, then the interpretation, then a decode error
        {"changes", t, "21.5", D::automatic, true, false, View::Changes, "Number", true, true},
        {"changes over a decode error", t, "!!", D::base64, true, false, View::Changes, "Text", true, true},
        {"interpreted", p, "{\"a\":1}", D::automatic, false, false, View::Interpreted, "", false, true},
        {"interpreted over a decode error", p, "!!", D::base64, false, false, View::Interpreted, "", false, true},
        {"raw protocol topic", p, "{\"a\":1}", D::automatic, false, true, View::JsonView, "", true, true},
        {"changes over the interpretation", p, "{\"a\":1}", D::automatic, true, false, View::Changes, "", false, true},
    };
    // All rows share one view model, and the decoder and raw choices are stored per topic. Each
    // pass therefore sets all three switches, including back to their defaults; otherwise a row
    // would inherit the state of the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm->decoding().setDecoder(c.topic, c.decoder);
        vm->decoding().setRaw(c.topic, c.raw);
        vm->setShowChanges(c.showChanges);
        // The switches are set before the message is selected, so the checks below see the view
        // chosen for this message under its final settings.
        show(c.topic, c.payload);
        EXPECT_EQ(presenter.view(), c.view);
        // An empty chip in the table stands for the switch, so one column covers both kinds of
        // header and the two can never be expected together.
        EXPECT_EQ(presenter.showsInterpretationSwitch(), c.chip.isEmpty());
        if (!c.chip.isEmpty()) {
            EXPECT_EQ(presenter.chipText(), c.chip);
        }
        EXPECT_EQ(presenter.showsDecoderChoice(), c.decoderChoice);
        EXPECT_EQ(presenter.copyVisible(), c.copyVisible);
        EXPECT_EQ(presenter.decoder(), c.decoder);
        EXPECT_EQ(presenter.raw(), c.raw);
    }
}

// Covers the path from the presenter to the per-topic store and back: setRaw() writes the choice
// for the message's topic, and the view follows without the message being selected again.
TEST_F(PayloadSectionTest, TheInterpretationSwitchNamesTheProfileAndSwitchesTheTopic) {
    const auto m = show(QStringLiteral("proto/NDATA/node1"), "{\"a\":1}");
    // The label joins the profile's label "Sparkplug" with the version "B" that this message's
    // interpretation carries.
    EXPECT_EQ(presenter.interpretedLabel(), QStringLiteral("Sparkplug B"));
    EXPECT_EQ(presenter.interpretationSummary(), QStringLiteral("NDATA of node1"));
    EXPECT_FALSE(presenter.raw());

    presenter.setRaw(true);
    EXPECT_TRUE(vm->decoding().isRaw(m->topic));
    EXPECT_EQ(presenter.view(), View::JsonView);
    // A raw payload is decoded like any other, so the decoder choice comes back, while the switch
    // stays as the way to return to the interpretation.
    EXPECT_TRUE(presenter.showsDecoderChoice());
    // The choice holds for later messages of the topic.
    show(m->topic, "{\"a\":2}", tree_test::at(1));
    EXPECT_EQ(presenter.view(), View::JsonView);
    EXPECT_TRUE(presenter.showsInterpretationSwitch());
    presenter.setRaw(false);
    EXPECT_EQ(presenter.view(), View::Interpreted);
}

// The decoder is chosen by index in the drop-down but stored by topic, so both the mapping from
// index to decoder and the scope of the choice are checked.
TEST_F(PayloadSectionTest, ChoosingADecoderHoldsForEveryMessageOfThatTopicOnly) {
    const auto first = show(QStringLiteral("enc"), "eyJhIjoxfQ==");
    // Under the automatic decoder the encoded payload is plain text; the encoding is not guessed.
    // The JSON view below therefore comes from the choice alone.
    EXPECT_EQ(presenter.view(), View::TextView);
    presenter.chooseDecoder(3);  // the drop-down's fourth entry
    EXPECT_EQ(vm->decoding().decoderOf(QStringLiteral("enc")), PayloadDecoder::base64);
    EXPECT_EQ(presenter.view(), View::JsonView);
    // The tree model holds the decoded value, not the received text, and has it as soon as the
    // decoder is chosen, without a new message.
    EXPECT_EQ(presenter.jsonModel()->value(), ordered_json::parse(R"({"a":1})"));

    show(QStringLiteral("enc"), "not*base64", tree_test::at(1));
    EXPECT_EQ(presenter.view(), View::DecodeError);
    // With an empty argument the translated label shrinks to its fixed beginning, which serves as
    // the expected prefix. The size check below then shows that a reason follows it, without
    // pinning the reason's wording.
    EXPECT_TRUE(presenter.errorText().startsWith(tr("messagedetailview.decodeerror.label", {QString()})))
        << presenter.errorText().toStdString();
    EXPECT_GT(presenter.errorText().size(), tr("messagedetailview.decodeerror.label", {QString()}).size());
    // A decode error copies the payload as received.
    EXPECT_EQ(presenter.copyText(), QStringLiteral("not*base64"));

    // "enc/other" lies below "enc" in the topic tree. It starts with the automatic decoder at
    // index 0, so a choice is not inherited by subtopics.
    show(QStringLiteral("enc/other"), "eyJhIjoxfQ==", tree_test::at(2));
    EXPECT_EQ(presenter.view(), View::TextView);
    EXPECT_EQ(presenter.decoderIndex(), 0);
    // Automatic plus six explicit decoders. Index 3 must stay base64, because the tests choose
    // entries by position.
    EXPECT_EQ(presenter.decoderLabels().size(), 7);
    EXPECT_EQ(presenter.decoderLabels()[3], tr("payloaddecoder.base64"));
}

// ---------------------------------------------------------------- texts

TEST_F(PayloadSectionTest, CopyTextFollowsTheDecoderAndThePayload) {
    // Pairs a payload and decoder with the exact text the copy button must give, which can differ
    // from what the view shows.
    struct Case {
        const char* name;
        QByteArray payload;
        PayloadDecoder decoder;
        QString copy;
    };
    using D = PayloadDecoder;
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end: 4 bytes plus 18 characters make 22. The literal is split so that the digits after \x01
    // are not read as part of that escape.
    const QByteArray bytes("\xff\xfe\x00\x01" "0123456789abcdefgh", 22);
    // Decoded values are copied as JSON, so the CBOR text hi comes out with quotes and the
    // MessagePack map with two-space indentation. A failed decode copies the received text
    // unchanged. The NaN row passes its length for the same reason as above, since it contains
    // zero bytes.
    const std::vector<Case> cases{
        {"number", "21.5", D::automatic, QStringLiteral("21.5")},
        {"binary: 16 a line", bytes, D::automatic, PayloadDecoding::hexDump(bytes)},
        {"hex decoder", "{\"a\":1}", D::hex, PayloadDecoding::hexDump("{\"a\":1}")},
        {"text decoder replaces", "a\xff", D::text, QStringLiteral("a\uFFFD")},
        {"base64 copies the decoded text", "eyJhIjoxfQ==", D::base64, QStringLiteral("{\"a\":1}")},
        {"error copies as received", "%%%", D::base64, QStringLiteral("%%%")},
        {"MessagePack indented", "\x82\xa1" "a\x01\xa1" "b\x92\xc3\xc0", D::messagePack,
         QStringLiteral("{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ]\n}")},
        {"CBOR text value", "\x62hi", D::cbor, QStringLiteral("\"hi\"")},
        // [1.5, NaN] (a half-precision NaN): JSON has no NaN, so the compact text form.
        {"CBOR with NaN", QByteArray("\x82\xf9\x3e\x00\xf9\x7e\x00", 7), D::cbor,
         JsonDiff::compact(ordered_json::array({1.5, std::nan("")}))},
    };
    // One topic serves all rows, so its decoder is set anew before each message is shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm->decoding().setDecoder(QStringLiteral("c"), c.decoder);
        show(QStringLiteral("c"), c.payload);
        EXPECT_EQ(presenter.copyText(), c.copy);
    }
    // The hex view shows 8 bytes a line where the copy has 16.
    vm->decoding().setDecoder(QStringLiteral("c"), D::automatic);
    show(QStringLiteral("c"), bytes);
    EXPECT_EQ(presenter.hexText(), PayloadDecoding::hexDump(bytes, 8));
    // 22 bytes at 8 a line make three lines and so two line breaks; at 16 a line they make two
    // lines and one break. The counts also show that the dump does not end with a line break.
    EXPECT_EQ(presenter.hexText().count(QLatin1Char('\n')), 2);
    EXPECT_EQ(presenter.copyText().count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(presenter.hexTruncatedText().isEmpty());

    // Copying writes the same text as copyText() to the system clipboard, so it has the 16-byte
    // lines and not the 8-byte lines on screen.
    presenter.copyPayload();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), PayloadDecoding::hexDump(bytes));
}

// The limit counts UTF-16 units, as QString does, and applies to the shown text alone. The cases
// sit well above it, across it with a surrogate pair, one over it and exactly on it.
TEST_F(PayloadSectionTest, ALongTextShowsItsFirst64KiCharactersAndCopiesWhole) {
    // 100,000 characters of text: laying them all out would stall the window.
    QByteArray text;
    // The loop overshoots and the result is then cut to exactly 100,000 bytes. The text is pure
    // ASCII, so bytes and characters are the same number and the remainder is certain: 100000 -
    // 65536 = 34464.
    for (int i = 0; text.size() < 100000; ++i) text += "line " + QByteArray::number(i) + '\n';
    text.truncate(100000);
    show(QStringLiteral("log"), text);
    ASSERT_EQ(presenter.view(), View::TextView);
    EXPECT_EQ(presenter.text(), QString::fromUtf8(text.left(65536)));
    EXPECT_EQ(presenter.textTruncatedText(),
              QString::fromUtf8("… 34464 more characters not shown (the copy button copies them all)"));
    EXPECT_EQ(presenter.copyText(), QString::fromUtf8(text));

    // A cut never splits a character outside the basic plane.
    QByteArray wide(65535, 'a');
    // The four bytes form one character that takes two UTF-16 units, at positions 65535 and 65536.
    // Cutting at 65536 would leave half of the pair, so the text stops one unit earlier, at 65535.
    // The remainder is that pair plus "tail": 2 + 4 = 6.
    wide += "\xF0\x9F\x98\x80tail";
    show(QStringLiteral("emoji"), wide);
    ASSERT_EQ(presenter.view(), View::TextView);
    EXPECT_EQ(presenter.text().size(), 65535);
    EXPECT_EQ(presenter.textTruncatedText(), QString::fromUtf8("… 6 more characters not shown (the copy button copies them all)"));

    // One character over: the note reads in the singular.
    show(QStringLiteral("one"), QByteArray(65537, 'c'));
    // The singular note has its own ending as well, "copies the whole text" instead of "copies
    // them all".
    EXPECT_EQ(presenter.textTruncatedText(),
              QString::fromUtf8("… 1 more character not shown (the copy button copies the whole text)"));

    // Exactly 64 Ki characters: nothing left out.
    show(QStringLiteral("edge"), QByteArray(65536, 'b'));
    // The limit is inclusive: a text of 65536 characters is shown whole and gets no note.
    EXPECT_TRUE(presenter.textTruncatedText().isEmpty());
    EXPECT_EQ(presenter.text().size(), 65536);
}

// Here the limit counts payload bytes, not characters of the dump, which is several times longer
// than the bytes it describes.
TEST_F(PayloadSectionTest, AHexDumpShowsTheFirst64KiBAndSaysHowManyBytesAreLeft) {
    QByteArray big(70000, '\0');
    // The pattern repeats every 251 bytes, which shares no factor with the 8-byte line, so
    // neighbouring repeats fall differently on the lines and a shifted or skipped stretch would
    // change the dump.
    for (int i = 0; i < big.size(); ++i) big[i] = char(i % 251);
    // The hex decoder is chosen explicitly, so the view does not depend on how the bytes would be
    // classified.
    vm->decoding().setDecoder(QStringLiteral("big"), PayloadDecoder::hex);
    show(QStringLiteral("big"), big);
    ASSERT_EQ(presenter.view(), View::HexView);
    EXPECT_EQ(presenter.hexText(), PayloadDecoding::hexDump(big.left(65536), 8));
    // The dump puts breaks between lines but not after the last one, hence the added one: 65536 /
    // 8 = 8192 lines.
    EXPECT_EQ(presenter.hexText().count(QLatin1Char('\n')) + 1, 65536 / 8);
    // 70000 - 65536 = 4464 bytes are left out.
    EXPECT_EQ(presenter.hexTruncatedText(), QString::fromUtf8("… 4464 more bytes not shown"));
    EXPECT_TRUE(presenter.hexTruncatedText().contains(QStringLiteral("4464")));

    // Exactly 64 KiB: nothing left out.
    vm->decoding().setDecoder(QStringLiteral("edge"), PayloadDecoder::hex);
    show(QStringLiteral("edge"), big.left(65536));
    EXPECT_TRUE(presenter.hexTruncatedText().isEmpty());

    // One byte over: the note reads in the singular.
    vm->decoding().setDecoder(QStringLiteral("one"), PayloadDecoder::hex);
    show(QStringLiteral("one"), big.left(65537));
    EXPECT_EQ(presenter.hexTruncatedText(), QString::fromUtf8("… 1 more byte not shown"));
}

// Fixes how min, max and average are written: ten significant digits, padded with zeros, in fixed
// or exponent form by magnitude.
TEST(PayloadSectionNumbers, TenSignificantDigitsWithTrailingZeros) {
    struct Case {
        std::optional<double> value;
        const char* text;
    };
    // The values sit at the switch between the two forms. 0.000001 is still fixed and 1e-7 is not;
    // 9999999999 just fits ten digits. 99999999999.9 rounds up to 1.000000000e+11, so the mantissa
    // must be taken after rounding or it would show a wrong digit count. The exponent is not
    // padded with zeros, and a missing value gives an empty text rather than a zero.
    for (const Case& c : {Case{3.5, "3.500000000"}, Case{21.5, "21.50000000"}, Case{0.0, "0.000000000"},
                          Case{-2, "-2.000000000"}, Case{1.0 / 3, "0.3333333333"}, Case{123456789.0, "123456789.0"},
                          Case{9999999999.0, "9999999999"}, Case{1234567890123.0, "1.234567890e+12"},
                          Case{99999999999.9, "1.000000000e+11"}, Case{0.000001, "0.000001000000000"},
                          Case{1e-7, "1.000000000e-7"}, Case{-2.5e-9, "-2.500000000e-9"}, Case{std::nullopt, ""}}) {
        // The streamed value names the failing row; a row without a value prints -1, as there is
        // nothing to dereference.
        EXPECT_EQ(PayloadSectionPresenter::formatSignificant(c.value), QString::fromLatin1(c.text))
            << (c.value ? *c.value : -1);
    }
}

// Separates the two kinds of update: the figures belong to the topic and move with every number
// received, while the text belongs to the selected message and stays.
TEST_F(PayloadSectionTest, ANumberShowsTheTopicsFiguresWhichFollowNewMessages) {
    show(QStringLiteral("temp"), "10", tree_test::at(0));
    // Delivered but not selected. It is no number, so it must not enter the figures: the average
    // below is (10 + 21.5) / 2 = 15.75, over two values and not three.
    deliver(QStringLiteral("temp"), "n/a", tree_test::at(1));
    show(QStringLiteral("temp"), "21.5", tree_test::at(2));
    ASSERT_EQ(presenter.view(), View::NumberView);
    EXPECT_EQ(presenter.text(), QStringLiteral("21.5"));
    EXPECT_EQ(presenter.copyText(), QStringLiteral("21.5"));
    EXPECT_EQ(presenter.minText(), QStringLiteral("10.00000000"));
    EXPECT_EQ(presenter.maxText(), QStringLiteral("21.50000000"));
    EXPECT_EQ(presenter.avgText(), QStringLiteral("15.75000000"));

    // A later message of the topic changes the figures, not the shown content.
    QSignalSpy content(&presenter, &PayloadSectionPresenter::contentChanged);
    // The spies are created after the first checks, so signals from the setup above are not
    // counted.
    QSignalSpy stats(&presenter, &PayloadSectionPresenter::statsChanged);
    // Not selected, so the section keeps showing 21.5. The average becomes (10 + 21.5 - 3.5) / 3 =
    // 9.333333333, and -3.5 takes over as the minimum.
    deliver(QStringLiteral("temp"), "-3.5", tree_test::at(3));
    notify();
    // The counts keep the signals apart: a new figure must not announce new content, which would
    // make the view refresh a payload that has not changed.
    EXPECT_EQ(content.count(), 0);
    EXPECT_EQ(stats.count(), 1);
    EXPECT_EQ(presenter.minText(), QStringLiteral("-3.500000000"));
    EXPECT_EQ(presenter.avgText(), QStringLiteral("9.333333333"));
    EXPECT_EQ(presenter.text(), QStringLiteral("21.5"));
}

// ---------------------------------------------------------------- changes

TEST_F(PayloadSectionTest, TheChangesLineComparesWithThePreviousMessageOfTheTopic) {
    // Set on the view model before any message arrives, so it holds across topics and messages
    // until it is toggled at the end.
    vm->setShowChanges(true);
    show(QStringLiteral("j"), "{\"a\":1,\"b\":[1,2]}", tree_test::at(10));
    ASSERT_EQ(presenter.view(), View::Changes);
    EXPECT_EQ(presenter.changesText(), tr("messagedetailview.changes.first"));
    // The first message of a topic has nothing to compare with; this is how a view can tell that
    // from a comparison without differences.
    EXPECT_FALSE(presenter.hasPrevious());

    // Expected durations come from the application's own formatter, so the checks do not depend on
    // how it writes a second.
    const QString oneSecond = TopicStats::formatDuration(std::chrono::seconds(1));
    // Equal JSON (member order aside) one second later.
    show(QStringLiteral("j"), "{\"b\":[1,2],\"a\":1.0}", tree_test::at(11));
    // 1 and 1.0 count as equal because JSON numbers are compared by value, and the order of
    // members is ignored. The result is "none", although the received bytes differ.
    EXPECT_EQ(presenter.changesText(), tr("messagedetailview.changes.none", {oneSecond}));
    EXPECT_TRUE(presenter.changesText().contains(oneSecond));
    EXPECT_TRUE(presenter.hasPrevious());
    // The old side is the message just before the selected one in the same topic, parsed, so it
    // can be compared as a value instead of a string.
    EXPECT_EQ(presenter.diffOld().value<ordered_json>(), ordered_json::parse(R"({"a":1,"b":[1,2]})"));

    // Two changes, 1.5 seconds later.
    show(QStringLiteral("j"), "{\"b\":[1,3],\"a\":2}", tree_test::at(12, 500));
    const QString later = TopicStats::formatDuration(std::chrono::milliseconds(1500));
    // The two changes are the second element of b, from 2 to 3, and a, from 1.0 to 2. The count
    // picks the plural form, and the time since the previous message goes in by name.
    EXPECT_EQ(presenter.changesText(),
              VlmTranslator::instance().plural(QStringLiteral("messagedetailview.changes.summary"), 2,
                                               QVariantMap{{QStringLiteral("earlier"), later}}));
    EXPECT_TRUE(presenter.changesText().contains(later));
    EXPECT_EQ(presenter.diffNew().value<ordered_json>(), ordered_json::parse(R"({"b":[1,3],"a":2})"));

    // Texts: equal or changed.
    show(QStringLiteral("s"), "on", tree_test::at(20));
    show(QStringLiteral("s"), "on", tree_test::at(21));
    EXPECT_EQ(presenter.changesText(), tr("messagedetailview.changes.none", {oneSecond}));
    show(QStringLiteral("s"), "off", tree_test::at(22));
    // Texts that are not JSON objects get a plain "changed" line without a count, since there are
    // no members to count.
    EXPECT_EQ(presenter.changesText(), tr("messagedetailview.changes.text", {oneSecond}));

    // Switched off, the payload shows again.
    presenter.toggleShowChanges();
    EXPECT_FALSE(vm->showChanges());
    // Toggling goes through to the view model, and the view returns to the payload without the
    // message being selected again.
    EXPECT_EQ(presenter.view(), View::TextView);
}

// Sparkplug B messages are bytes that are no text: their changes compare
// what the view shows of them, never their bytes as text.
class PayloadChangesTest : public tree_test::TreeFixture {
protected:
    // Uses the real Sparkplug profile instead of the labelled one, because these tests depend on
    // the contents of an interpretation. Changes are switched on for every test of the class.
    PayloadChangesTest() {
        make(nullptr, ProtocolRegistry({std::make_shared<SparkplugProfile>()}));
        presenter.setViewModel(vm.get());
        vm->setShowChanges(true);
    }
    // The arrival time has no default here, because the line of changes states the time between
    // two messages.
    ReceivedMqttMessagePtr show(const QString& topic, const QByteArray& payload, DateTime arrival) {
        auto m = deliver(topic, payload, arrival);
        vm->setSelectedMessage(m);
        return m;
    }
    // Builds a real encoded payload with one metric. The timestamp is the same in every call, so
    // two results differ just in the arguments; the count of three changes below relies on that.
    static QByteArray ndata(double temp, qint64 seq) {
        SpbPayload p;
        p.timestamp = 1700000000000;
        p.seq = seq;
        SpbMetric m;
        m.name = QStringLiteral("Temp");
        m.datatype = 10;
        m.value = temp;
        p.metrics = {m};
        return SparkplugWriter::write(p);
    }
    // Every line the difference view draws for the two sides, both ways.
    static QStringList drawnLines(const QVariant& a, const QVariant& b) {
        // Gathers the text from the lines, their counterparts and the text blocks of the model, so
        // a bad character is found in whichever of them the model fills. The model is set up anew
        // for each side name, since the name can change what it produces. A line without a
        // counterpart adds an empty string, which does no harm to a search for a character.
        QStringList lines;
        for (const char* side : {"old", "current", ""}) {
            PayloadDiffModel model;
            model.setPayloads(a.value<ordered_json>(), b.value<ordered_json>());
            model.setSideName(QString::fromLatin1(side));
            for (const JsonDiffLine& line : model.lines()) lines << line.text << line.other.value_or(QString());
            for (const PayloadDiffModel::TextBlock& block : model.textBlocks()) lines << block.text;
        }
        return lines;
    }

    PayloadSectionPresenter presenter;
};

TEST_F(PayloadChangesTest, BinaryPayloadsCompareTheirInterpretationOrTheirHexDumpNeverTheirBytesAsText) {
    // The topic has the Sparkplug B form with a node data message, so the profile takes it and the
    // comparison uses the interpretation.
    const QString topic = QStringLiteral("spBv1.0/G/NDATA/N");
    show(topic, ndata(21.5, 1), tree_test::at(10));
    show(topic, ndata(22.25, 2), tree_test::at(11));
    ASSERT_EQ(presenter.view(), View::Changes);
    // Guards the premise: if this payload happened to be valid UTF-8, the checks for replacement
    // characters below would pass without proving anything.
    ASSERT_FALSE(PayloadDecoding::isUtf8(ndata(22.25, 2)));

    // Interpreted: the interpretation's rows, with the metric's new value.
    const ordered_json older = presenter.diffOld().value<ordered_json>();
    const ordered_json newer = presenter.diffNew().value<ordered_json>();
    // Stops here unless the side is an object, since at() below throws on any other kind of value.
    ASSERT_TRUE(newer.is_object());
    EXPECT_EQ(newer.at("metrics").at(0).at("Name"), "Temp");
    // The interpretation gives its values as display texts, so the comparison is with the string
    // "21.5" and not with the number.
    EXPECT_EQ(older.at("metrics").at(0).at("Value"), "21.5");
    EXPECT_EQ(newer.at("metrics").at(0).at("Value"), "22.25");
    EXPECT_EQ(newer.at("header").at("Sequence number"), "2");
    // Repeats the comparison independently, so the number in the line of changes can be checked
    // against the two sides that the view receives.
    const auto changes = JsonDiff::compare(older, newer);
    // The summary line, the sequence number and the value.
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(presenter.changesText(),
              VlmTranslator::instance().plural(QStringLiteral("messagedetailview.changes.summary"), double(changes.size()),
                                               QVariantMap{{QStringLiteral("earlier"),
                                                            TopicStats::formatDuration(std::chrono::seconds(1))}}));
    // U+FFFD is what Qt puts in place of bytes that are not valid UTF-8. Finding it in a drawn
    // line would mean that the raw bytes had been turned into text somewhere on the way.
    for (const QString& line : drawnLines(presenter.diffOld(), presenter.diffNew())) {
        EXPECT_FALSE(line.contains(QChar(0xFFFD))) << line.toStdString();
    }

    // Shown raw: the hex dumps the raw view shows.
    vm->decoding().setRaw(topic, true);
    // The view stays on changes when the topic turns raw; what switches is the material compared.
    // No message is selected again.
    ASSERT_EQ(presenter.view(), View::Changes);
    // Each side is now a JSON value holding one string, the whole dump with the default line
    // length. With strings on both sides the line of changes says "changed" and gives no count.
    EXPECT_EQ(presenter.diffOld().value<ordered_json>(), PayloadDecoding::hexDump(ndata(21.5, 1)).toStdString());
    EXPECT_EQ(presenter.diffNew().value<ordered_json>(), PayloadDecoding::hexDump(ndata(22.25, 2)).toStdString());
    EXPECT_EQ(presenter.changesText(),
              tr("messagedetailview.changes.text", {TopicStats::formatDuration(std::chrono::seconds(1))}));
    for (const QString& line : drawnLines(presenter.diffOld(), presenter.diffNew())) {
        EXPECT_FALSE(line.contains(QChar(0xFFFD))) << line.toStdString();
    }

    // Bytes no profile reads: their hex dumps too, control characters that
    // are valid UTF-8 included; text stays text.
    show(QStringLiteral("ctl"), QByteArray::fromHex("08001202"), tree_test::at(15));
    show(QStringLiteral("ctl"), QByteArray::fromHex("08001203"), tree_test::at(16));
    // These four bytes are valid UTF-8, so validity alone cannot decide; the control characters
    // make the payload binary.
    EXPECT_EQ(presenter.diffOld().value<ordered_json>(), PayloadDecoding::hexDump(QByteArray::fromHex("08001202")).toStdString());
    const QByteArray binary = QByteArray::fromHex("00ff8034c3");
    show(QStringLiteral("bin"), binary, tree_test::at(20));
    show(QStringLiteral("bin"), binary + "\x01", tree_test::at(21));
    // The payloads differ in length by one byte, and the new side shows the appended byte in its
    // dump.
    EXPECT_EQ(presenter.diffNew().value<ordered_json>(), PayloadDecoding::hexDump(binary + "\x01").toStdString());
    show(QStringLiteral("txt"), "on", tree_test::at(30));
    show(QStringLiteral("txt"), "two\tlines\r\noff", tree_test::at(31));
    // Tab, carriage return and line feed are control characters too, but they occur in ordinary
    // text and do not turn it into a dump.
    EXPECT_EQ(presenter.diffNew().value<ordered_json>(), "two\tlines\r\noff");
}

// ---------------------------------------------------------------- JSON tree model

TEST(JsonTreeModelRows, MembersInOrderWithNestedObjectsAndArrays) {
    // Walks one document through rows, parents and roles. The top-level object has no row of its
    // own; its members are the first rows.
    JsonTreeModel model;
    // Attached before the first value is set, so it also watches the resets. It checks the model's
    // structure on every change and aborts the test on the first inconsistency, such as a parent()
    // that does not match index().
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setValue(ordered_json::parse(R"({"z":1,"nested":{"list":[true,null,"x",{"deep":2.5}],"empty":{}},"a":[]})"));

    auto text = [&](const QModelIndex& index, int role) { return model.data(index, role).toString(); };
    ASSERT_EQ(model.rowCount(), 3);
    const QModelIndex z = model.index(0, 0), nested = model.index(1, 0), a = model.index(2, 0);
    EXPECT_EQ(text(z, JsonTreeModel::KeyRole), "z");
    EXPECT_EQ(text(nested, JsonTreeModel::KeyRole), "nested");
    EXPECT_EQ(text(a, JsonTreeModel::KeyRole), "a");
    EXPECT_EQ(text(z, JsonTreeModel::ValueRole), "1");
    // A container shows its size in brackets of its kind: two members give {2}, an empty array
    // gives [0].
    EXPECT_EQ(text(nested, JsonTreeModel::ValueRole), "{2}");
    EXPECT_EQ(text(a, JsonTreeModel::ValueRole), "[0]");
    EXPECT_FALSE(model.hasChildren(z));
    EXPECT_TRUE(model.hasChildren(nested));
    EXPECT_FALSE(model.hasChildren(a)) << "an empty array has nothing to open";

    ASSERT_EQ(model.rowCount(nested), 2);
    const QModelIndex list = model.index(0, 0, nested);
    EXPECT_EQ(text(list, JsonTreeModel::KeyRole), "list");
    EXPECT_EQ(text(list, JsonTreeModel::KindRole), "array");
    // parent() must lead back to the same index that was used to go down; views rely on this to
    // place a row in the tree.
    EXPECT_EQ(model.parent(list), nested);
    ASSERT_EQ(model.rowCount(list), 4);
    // Array elements have no names, so their key is the position in brackets. The four elements
    // cover a boolean, null, a string and an object.
    const QStringList keys{"[0]", "[1]", "[2]", "[3]"};
    const QStringList values{"true", "null", "\"x\"", "{1}"};
    const QStringList kinds{"boolean", "null", "string", "object"};
    for (int row = 0; row < 4; ++row) {
        const QModelIndex element = model.index(row, 0, list);
        EXPECT_EQ(text(element, JsonTreeModel::KeyRole), keys[row]);
        EXPECT_EQ(text(element, JsonTreeModel::ValueRole), values[row]);
        EXPECT_EQ(text(element, JsonTreeModel::KindRole), kinds[row]);
        EXPECT_EQ(model.parent(element), list);
    }
    const QModelIndex deep = model.index(0, 0, model.index(3, 0, list));
    EXPECT_EQ(text(deep, JsonTreeModel::KeyRole), "deep");
    EXPECT_EQ(text(deep, JsonTreeModel::ValueRole), "2.5");
    // Two steps up from the member: first the object at [3], which has a row of its own, then the
    // list.
    EXPECT_EQ(model.parent(model.parent(deep)), list);
    // Three top-level members, two in nested, four list elements and the member deep: 3 + 2 + 4 +
    // 1 = 10. The root is not counted.
    EXPECT_EQ(model.nodeCount(), 10);

    // A scalar is one row; a new value resets the model.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setValue(ordered_json("plain"));
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(model.rowCount(), 1);
    // Strings keep their quotes, so the text "1" could be told from the number 1.
    EXPECT_EQ(text(model.index(0, 0), JsonTreeModel::ValueRole), "\"plain\"");
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// A model reset makes a tree view drop its open and closed rows, so it must happen for a new
// payload and not for unrelated activity.
TEST_F(PayloadSectionTest, TheTreeIsNotRebuiltByRefreshesOfTheSameMessage) {
    show(QStringLiteral("j"), "{\"a\":{\"b\":1}}");
    ASSERT_EQ(presenter.view(), View::JsonView);
    QSignalSpy reset(presenter.jsonModel(), &QAbstractItemModel::modelReset);
    QSignalSpy content(&presenter, &PayloadSectionPresenter::contentChanged);
    // Two kinds of unrelated change: a message in another topic, and a section collapsed elsewhere
    // in the viewer. Neither may touch the tree.
    deliver(QStringLiteral("other"), "{}");
    notify();
    vm->collapsedSections().toggle(QStringLiteral("x"));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(content.count(), 0);
    // Another message is another tree.
    show(QStringLiteral("j"), "{\"a\":{\"b\":2}}", tree_test::at(1));
    // The same topic and the same structure, but another message: exactly one reset and one
    // content signal, so the tree is not built twice for one selection.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(content.count(), 1);
    // Clearing the viewer leaves nothing to show.
    vm->clearMessages();
    EXPECT_EQ(presenter.view(), View::NoPayload);
    EXPECT_FALSE(presenter.hasMessage());
    // The tree is emptied along with the selection, so it does not keep the last message's rows.
    EXPECT_EQ(presenter.jsonModel()->rowCount(), 0);
}

// ---------------------------------------------------------------- the section on screen

class PayloadSectionScreen : public PayloadSectionTest {
protected:
    // Sets up the map's tile source before the window exists, then the window, then the view
    // model. The address is in place when the QML creates its map.
    PayloadSectionScreen() {
        // The map must not reach the internet: its tiles come from a closed port.
        QTcpServer probe;
        // Port 0 lets the system pick a free port. After close() nothing listens there, so tile
        // requests to it are refused at once instead of waiting for a timeout.
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        QSettings().setValue(TileMapSettings::kTileUrlTemplateKey,
                             QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port));
        // The cache is shared by the whole process, so tiles from earlier work are dropped.
        TileCache::shared().clear();
        host = std::make_unique<QmlWindow>(
            "property var vm: null\n"
            "PayloadSection { objectName: \"section\"; anchors.fill: parent; anchors.margins: 12; viewModel: vm }",
            760, 420);
        // The QML starts with a null view model and receives the real one through this property,
        // so the section also has to cope with having none at first.
        host->root->setProperty("vm", QVariant::fromValue(static_cast<QObject*>(vm.get())));
        section = host->find(QStringLiteral("section"));
        // The section brings its own presenter, separate from the one in the base class. Both
        // follow the same view model; these tests look at this one when they compare with what is
        // on screen.
        shown = section->property("presenter").value<PayloadSectionPresenter*>();
    }
    // A part on screen: none when it is hidden.
    QQuickItem* part(const char* name) const {
        // isVisible() takes hidden parents into account, so a part inside a hidden view counts as
        // absent. Opacity does not matter to it: the copy button at opacity 0 is still found.
        QQuickItem* item = host->find(QString::fromLatin1(name));
        return item && item->isVisible() ? item : nullptr;
    }
    QString textOf(const char* name) const {
        QQuickItem* item = part(name);
        // Returns a marker with the name instead of an empty text, so a failed comparison says
        // which part was not on screen.
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }
    void screenshot(const char* name) {
        // No hover effects from the last click in the picture.
        QTest::mouseMove(host->window, QPoint(host->window->width() - 2, host->window->height() - 2));
        // The pause gives animations and hover effects time to end. It happens in builds without a
        // screenshot directory too, so both kinds of build run through the same steps.
        host->settle(600);
#ifdef OMBRIX_SCREENSHOT_DIR
        QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
        host->window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/payload-section-") +
                                        QString::fromLatin1(name) + QStringLiteral(".png"));
#else
        Q_UNUSED(name);
#endif
    }

    // Destroyed before the base fixture's view model, which the window points to. The two raw
    // pointers below own nothing and are valid as long as this window lives.
    std::unique_ptr<QmlWindow> host;
    QQuickItem* section = nullptr;
    PayloadSectionPresenter* shown = nullptr;
};

TEST_F(PayloadSectionScreen, ANumberWithTheTopicsFiguresAndTheHeader) {
    show(QStringLiteral("temp"), "3.5", tree_test::at(0));
    show(QStringLiteral("temp"), "21.5", tree_test::at(1));
    host->settle();
    ASSERT_NE(part("numberView"), nullptr);
    EXPECT_EQ(textOf("payloadChipLabel"), QStringLiteral("Number"));
    EXPECT_EQ(textOf("payloadTitle"), tr("messagedetailview.payload.label"));
    EXPECT_EQ(textOf("payloadText"), QStringLiteral("21.5"));
    EXPECT_EQ(textOf("minValue"), QStringLiteral("3.500000000"));
    EXPECT_EQ(textOf("maxValue"), QStringLiteral("21.50000000"));
    // (3.5 + 21.5) / 2 = 12.5, written with ten significant digits.
    EXPECT_EQ(textOf("avgValue"), QStringLiteral("12.50000000"));
    EXPECT_EQ(part("decoderBox")->property("currentText").toString(), tr("payloaddecoder.auto"));
    EXPECT_EQ(part("interpretationSwitch"), nullptr);
    // Read as opacity and not as visibility, because the header hides this button by making it
    // transparent.
    EXPECT_EQ(part("copyButton")->opacity(), 1.0);
    screenshot("number");
}

// Compares the header's layout for a payload that can be copied with one that cannot: the buttons
// must not jump when the selection changes.
TEST_F(PayloadSectionScreen, AnImageKeepsTheCopyButtonsPlaceWithoutShowingIt) {
    show(QStringLiteral("temp"), "21.5");
    host->settle();
    // Positions are taken in scene coordinates, so they would also reveal a shift of the row that
    // contains the buttons.
    const QPointF copyAt = part("copyButton")->mapToScene(QPointF());
    const QPointF changesAt = part("changesButton")->mapToScene(QPointF());

    show(QStringLiteral("cam"), pngBytes(160, 100), tree_test::at(1));
    // The image is loaded asynchronously, so its size is not reliable until its status is ready.
    ASSERT_TRUE(test_support::waitUntil([&] {
        QQuickItem* image = part("payloadImage");
        return image && image->property("status").toInt() == 1;  // Image.Ready
    }));
    EXPECT_EQ(textOf("payloadChipLabel"), QStringLiteral("Image"));
    ASSERT_NE(part("copyButton"), nullptr) << "hidden, the button would give up its place";
    EXPECT_EQ(part("payloadImage")->width(), 160);
    EXPECT_EQ(part("payloadImage")->height(), 100);
    EXPECT_EQ(part("copyButton")->opacity(), 0.0);
    // A transparent item still takes clicks, so it has to be disabled as well as invisible.
    EXPECT_FALSE(part("copyButton")->isEnabled());
    EXPECT_EQ(part("copyButton")->mapToScene(QPointF()), copyAt);
    EXPECT_EQ(part("changesButton")->mapToScene(QPointF()), changesAt);
    screenshot("image");
}

TEST_F(PayloadSectionScreen, AJsonObjectAsAnOpenTreeInThePayloadFont) {
    show(QStringLiteral("plant/line/state"),
         R"({"machine":"press-4","running":true,"speed":21.5,"alarms":[],"counters":{"good":1200,"scrap":3},"tags":["a","b"],"note":null})");
    host->settle(150);
    ASSERT_NE(part("jsonView"), nullptr);
    EXPECT_EQ(textOf("payloadChipLabel"), QStringLiteral("Json"));
    // The row sits one level down, in counters; it can appear only if nested objects are opened
    // without a click. The wait allows for rows that are created after the layout.
    ASSERT_TRUE(test_support::waitUntil([&] { return part("jsonRow:good") != nullptr; })) << "opened whole";
    QQuickItem* machine = part("jsonRow:machine");
    ASSERT_NE(machine, nullptr);
    QQuickItem* value = QmlWindow::findVisual(machine, QStringLiteral("jsonRowValue"));
    EXPECT_EQ(value->property("text").toString(), QStringLiteral("\"press-4\""));
    const QFont font = value->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.families().value(0), QStringLiteral("Consolas"));
    // Members keep the payload's order.
    EXPECT_LT(machine->y(), part("jsonRow:running")->y());
    EXPECT_LT(part("jsonRow:running")->y(), part("jsonRow:speed")->y());
    EXPECT_LT(part("jsonRow:counters")->y(), part("jsonRow:good")->y());
    screenshot("json");

    // A tap on an object's row closes it (its row is the fifth).
    QQuickItem* tree = part("jsonTree");
    // Asks the QML tree by row number through the meta-object system. If the call failed, the
    // result would stay false, so the assertion before the click also proves that the call works.
    auto expanded = [&](int row) {
        bool open = false;
        QMetaObject::invokeMethod(tree, "isExpanded", Q_RETURN_ARG(bool, open), Q_ARG(int, row));
        return open;
    };
    // Rows are counted from 0 over the open tree: machine, running, speed, alarms, counters.
    ASSERT_TRUE(expanded(4));
    host->click(part("jsonRow:counters"));
    EXPECT_TRUE(test_support::waitUntil([&] { return !expanded(4); }));
    // Eleven rows when all is open: seven members, two in counters and two in tags. Closing
    // counters removes its two and leaves 9.
    EXPECT_TRUE(test_support::waitUntil([&] { return tree->property("rows").toInt() == 9; })) << tree->property("rows").toInt();
    EXPECT_EQ(QmlWindow::findVisual(part("jsonRow:counters"), QStringLiteral("jsonRowValue"))->property("text").toString(),
              QStringLiteral("{2}"));
}

TEST_F(PayloadSectionScreen, BinaryAsAHexDumpAndTheTruncationLine) {
    // Covers every byte value and leaves the decoder on automatic, so the hex view here is the
    // result of detection.
    QByteArray big(70000, '\0');
    for (int i = 0; i < big.size(); ++i) big[i] = char(i % 256);
    show(QStringLiteral("blob"), big);
    host->settle();
    ASSERT_NE(part("hexView"), nullptr);
    EXPECT_EQ(textOf("payloadChipLabel"), tr("messagedetailview.binary.label"));
    EXPECT_EQ(textOf("hexText"), PayloadDecoding::hexDump(big, 8));
    ASSERT_NE(part("hexTruncated"), nullptr);
    EXPECT_EQ(textOf("hexTruncated"), QString::fromUtf8("… 4464 more bytes not shown"));
    screenshot("hex");
}

TEST_F(PayloadSectionScreen, TextShortAndLong) {
    show(QStringLiteral("greeting"), "hello");
    host->settle();
    EXPECT_EQ(textOf("payloadChipLabel"), QStringLiteral("Text"));
    // A short text is set large, at 32 pixels, while the longer one below gets 16; the size
    // follows the content, not the topic.
    EXPECT_EQ(part("payloadText")->property("font").value<QFont>().pixelSize(), 32);
    screenshot("text-short");
    // Begins like an array but is no valid JSON as a whole. It is also long enough to wrap, which
    // the measurement of the line spacing needs.
    show(QStringLiteral("greeting"), "[1,2] is an array, shown as text; a long text wraps at the width of the "
                                     "section and reads in the body style with more space between its lines.",
         tree_test::at(1));
    host->settle();
    EXPECT_EQ(textOf("payloadChipLabel"), QStringLiteral("Text"));
    QQuickItem* text = part("payloadText");
    EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), 16);
    // Its lines 1.7 times the font's height apart.
    const int lines = text->property("lineCount").toInt();
    ASSERT_GE(lines, 2);
    // The average height of a line must exceed 16 * 1.6 = 25.6 pixels. The bound lies a little
    // under the intended factor, which leaves room for rounding and font metrics.
    EXPECT_GT(text->property("contentHeight").toDouble() / lines, 16 * 1.6);
    screenshot("text-long");
}

TEST_F(PayloadSectionScreen, TheDecoderDropDownAndTheDecodeError) {
    show(QStringLiteral("enc"), "not*base64");
    host->settle();
    // Sends the signal of a user's choice directly, so the test need not open the popup and hit an
    // entry in it.
    QMetaObject::invokeMethod(part("decoderBox"), "activated", Q_ARG(int, 3));
    EXPECT_EQ(vm->decoding().decoderOf(QStringLiteral("enc")), PayloadDecoder::base64);
    host->settle();
    ASSERT_NE(part("decodeError"), nullptr);
    EXPECT_EQ(textOf("decodeError"), shown->errorText());
    // Red, and readable: the error colour darkened for text.
    EXPECT_EQ(part("decodeError")->property("color").value<QColor>(), QColor::fromRgba(CustomTheme::kErrorText));
    // 4.5 to 1 is the minimum contrast that WCAG level AA asks for normal text.
    EXPECT_GE(ThemeDataEx::contrastRatio(QColor::fromRgba(CustomTheme::kErrorText), QColor::fromRgba(CustomTheme::kWindowBackground)), 4.5);
    // The signal alone does not move the box, so index 3 here means that it follows the decoder
    // stored for the topic.
    EXPECT_EQ(part("decoderBox")->property("currentIndex").toInt(), 3);
    screenshot("decode-error");

    // The keyboard moves to the next decoder (gzip); another topic shows its own.
    part("decoderBox")->forceActiveFocus();
    // Key events go to the item with the focus, hence the call before. One step down from index 3
    // must be stored for the topic, as a choice with the mouse would be.
    QTest::keyClick(host->window, Qt::Key_Down);
    EXPECT_EQ(vm->decoding().decoderOf(QStringLiteral("enc")), PayloadDecoder::gzip);
    show(QStringLiteral("plain"), "x", tree_test::at(1));
    host->settle();
    // The box has to follow the selected message: without that it would still show gzip from the
    // topic before.
    EXPECT_EQ(part("decoderBox")->property("currentIndex").toInt(), 0);
    EXPECT_EQ(part("decoderBox")->property("currentText").toString(), tr("payloaddecoder.auto"));
}

TEST_F(PayloadSectionScreen, TheChangesButtonShowsTheDifferences) {
    // The pair has one of each kind: a changes, b stays, c disappears and d is new.
    show(QStringLiteral("j"), R"({"a":1,"b":[1,2],"c":"x"})", tree_test::at(0));
    show(QStringLiteral("j"), R"({"a":2,"b":[1,2],"d":true})", tree_test::at(1));
    host->settle();
    host->click(part("changesButton"));
    // The click reaches the shared view model, so the mode also holds for the messages shown later
    // in this test.
    EXPECT_TRUE(vm->showChanges());
    host->settle();
    ASSERT_NE(part("changesView"), nullptr);
    EXPECT_EQ(textOf("changesLine"), shown->changesText());
    EXPECT_TRUE(shown->changesText().contains(TopicStats::formatDuration(std::chrono::seconds(1))));
    EXPECT_NE(part("changesDiff"), nullptr);
    EXPECT_EQ(part("changesButton")->property("iconColor").value<QColor>(), QColor::fromRgba(CustomTheme::kAccent));
    screenshot("changes");

    show(QStringLiteral("first"), "1", tree_test::at(2));
    host->settle();
    EXPECT_EQ(textOf("changesLine"), tr("messagedetailview.changes.first"));
    // With no previous message there is a line of text but no difference view; an empty one would
    // suggest a comparison.
    EXPECT_EQ(part("changesDiff"), nullptr);

    // Bytes that are no text: their hex dumps side by side.
    show(QStringLiteral("bin"), QByteArray::fromHex("0800120b0a0454656d70200a6900000000000035401802"), tree_test::at(3));
    show(QStringLiteral("bin"), QByteArray::fromHex("0800120b0a0454656d70200a6900000000008036401803"), tree_test::at(4));
    host->settle();
    EXPECT_EQ(textOf("changesLine"), tr("messagedetailview.changes.text", {TopicStats::formatDuration(std::chrono::seconds(1))}));
    EXPECT_NE(part("changesDiff"), nullptr);
    // The side is a JSON string, so it is unpacked before the comparison. The beginning shows the
    // form of the dump: an offset of eight digits, two spaces, then the bytes.
    EXPECT_TRUE(QString::fromStdString(shown->diffNew().value<ordered_json>().get<std::string>()).startsWith(QStringLiteral("00000000  08 00 12")));
    screenshot("changes-binary");
}

TEST_F(PayloadSectionScreen, TheInterpretationSwitch) {
    // The labelled profile ignores the payload, so its content matters just for the raw view at
    // the end, where it must be a JSON object.
    show(QStringLiteral("proto/NDATA/node1"), R"({"metrics":[{"name":"temp","value":21.5}]})");
    host->settle();
    ASSERT_NE(part("interpretationSwitch"), nullptr);
    EXPECT_EQ(textOf("interpretedButton"), QStringLiteral("Sparkplug B"));
    EXPECT_TRUE(part("interpretedButton")->property("checked").toBool());
    EXPECT_EQ(part("decoderBox"), nullptr) << "no decoder while interpreted";
    EXPECT_EQ(part("payloadChip"), nullptr);
    ASSERT_NE(part("interpretedView"), nullptr);
    screenshot("interpreted");

    host->click(part("rawButton"));
    // The choice made on screen ends up in the per-topic store, the same place that setRaw() of
    // the presenter writes to.
    EXPECT_TRUE(vm->decoding().isRaw(QStringLiteral("proto/NDATA/node1")));
    host->settle();
    EXPECT_TRUE(part("rawButton")->property("checked").toBool());
    // Both buttons are checked, since they must stay exclusive: marking one has to clear the
    // other.
    EXPECT_FALSE(part("interpretedButton")->property("checked").toBool());
    EXPECT_NE(part("decoderBox"), nullptr);
    EXPECT_NE(part("jsonView"), nullptr);
    screenshot("raw");
}

// Checks that the switch for earlier positions works in both directions: set from outside on the
// section, and clicked inside the map.
TEST_F(PayloadSectionScreen, APositionOnTheMapWhoseEarlierPositionsTheOwnerKeeps) {
    show(QStringLiteral("gps"), "52.51,13.39", tree_test::at(0));
    show(QStringLiteral("gps"), "52.52,13.405", tree_test::at(1));
    host->settle();
    EXPECT_EQ(textOf("payloadChipLabel"), QStringLiteral("GnssCoordinates"));
    auto* map = host->find<TileMapView>(QStringLiteral("tileMap"));
    ASSERT_NE(map, nullptr);
    // The map centres on the selected message, not on the first position received.
    EXPECT_NEAR(map->centerLatitude(), 52.52, 1e-9);
    EXPECT_EQ(map->markerCount(), 1);

    section->setProperty("showLast1000", true);
    EXPECT_TRUE(test_support::waitUntil([&] { return map->markerCount() == 3; })) << map->markerCount();
    // The map's own switch reaches the owner.
    host->click(part("showLast1000Label"));
    // The click inside the map has to change the section's own property, not just the map's state,
    // so that the owner can keep it.
    EXPECT_FALSE(section->property("showLast1000").toBool());
    EXPECT_TRUE(test_support::waitUntil([&] { return map->markerCount() == 1; }));
    // Set from outside once more after the click. In QML an assignment can replace a binding, and
    // then the map would no longer follow its owner; the marker count shows that it still does.
    section->setProperty("showLast1000", true);
    EXPECT_TRUE(test_support::waitUntil([&] { return map->markerCount() == 3; }));

    // recenter() brings a moved map back to the position.
    map->moveTo(MapPosition{48.1, 11.5});
    // Called through the meta-object system because the function is defined in QML. The map was
    // moved far away before, so the check cannot pass by chance.
    QMetaObject::invokeMethod(section, "recenter");
    EXPECT_NEAR(map->centerLatitude(), 52.52, 1e-9);
    screenshot("map");
}

}  // namespace payload_section_test
