// The topic chip painted in one go: its text colour on every fill, a long
// topic elided at the widest chip, the pill and its underline, and taps.

#include "app/messages/topic_color.h"
#include "app/widgets/custom_theme.h"
#include "app/widgets/fast_topic_chip.h"

#include "test_values.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace fast_topic_chip_test {

using test_support::longTopic;

// A white window with one chip at (40, 40).
class ChipWindow {
public:
    ChipWindow() {
        window.resize(400, 120);
        window.setColor(Qt::white);
        chip = new FastTopicChip(window.contentItem());
        chip->setPosition(QPointF(40, 40));
        chip->setSize(QSizeF(chip->implicitWidth(), FastTopicChip::kDefaultHeight));
        QObject::connect(chip, &QQuickItem::implicitWidthChanged, chip, [this] { chip->setWidth(chip->implicitWidth()); });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QImage grab() {
        QTest::qWait(20);
        return window.grabWindow();
    }
    QColor pixel(const QImage& image, qreal x, qreal y) { return image.pixelColor(int(40 + x), int(40 + y)); }

    QQuickWindow window;
    FastTopicChip* chip = nullptr;
};

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
}

TEST(FastTopicChip, TextIsWhiteOnDarkAndBlackOnLightFillsAndAHighlightedChipReadsItsLighterFill) {
    struct Case {
        QRgb color;
        bool highlighted;
        QColor text;
    };
    const Case cases[] = {
        {0xFF1A237E, false, Qt::white},  // dark indigo
        {0xFFFFEB3B, false, Qt::black},  // light yellow
        {0xFF5A5A5A, false, Qt::white},  // dark grey…
        {0xFF5A5A5A, true, Qt::black},   // …whose lighter variant is light
        {0xFF808080, false, Qt::black},  // mid grey: white would read at 3.9 : 1
    };
    for (const Case& c : cases) {
        FastTopicChip chip;
        chip.setTopicColor(QColor::fromRgba(c.color));
        chip.setHighlighted(c.highlighted);
        const QColor fill = c.highlighted ? ColorBrightness::lighten(QColor::fromRgba(c.color)) : QColor::fromRgba(c.color);
        EXPECT_EQ(chip.fillColor(), fill) << std::hex << c.color;
        EXPECT_EQ(chip.textColor(), c.text) << std::hex << c.color << " highlighted " << c.highlighted;
        EXPECT_EQ(chip.painter().textColor, c.text);
    }
}

// Every colour a topic gets from the palette, and black (the colour of a
// topic that no subscription colours), selected or not: the text on the
// chip's fill reads at 4.5 : 1 at least, and the painted glyphs are that
// colour.
TEST(FastTopicChip, TextReadsOnEveryColourOfThePaletteSelectedOrNot) {
    std::vector<QRgb> colours{0xFF000000};
    for (const TopicColor& c : TopicColor::defaultColors) colours.push_back(c.color);
    for (const QRgb colour : colours) {
        for (const bool selected : {false, true}) {
            FastTopicChip chip;
            chip.setTopicColor(QColor::fromRgba(colour));
            chip.setHighlighted(selected);
            const double ratio = ThemeDataEx::contrastRatio(chip.textColor(), chip.fillColor());
            EXPECT_GE(ratio, 4.5) << std::hex << colour << (selected ? " selected" : "") << ": " << ratio;
            EXPECT_EQ(chip.textColor(), ThemeDataEx::getTextColor(chip.fillColor()));
        }
    }
    // The painted text: on an amber chip, selected, the darkest pixel of the
    // text is black.
    ChipWindow w;
    w.chip->setTopic(QStringLiteral("plant/line1"));
    w.chip->setTopicColor(QColor::fromRgba(0xFFFFD740));
    w.chip->setHighlighted(true);
    const QImage image = w.grab();
    double darkest = 1;
    for (int x = 10; x < int(w.chip->textWidth()) + 10; ++x) {
        for (int y = 6; y < 22; ++y) darkest = std::min(darkest, ThemeDataEx::relativeLuminance(w.pixel(image, x, y)));
    }
    EXPECT_LT(darkest, 0.02);
}

TEST(FastTopicChip, ALongTopicIsElidedAtTheWidestAChipGets) {
    ChipWindow w;
    w.window.resize(800, 120);
    const QString topic = longTopic(0);
    ASSERT_GE(topic.size(), 64'000);
    w.chip->setTopicColor(QColor(Qt::darkGreen));
    w.chip->setTopic(topic);
    EXPECT_EQ(w.chip->textWidth(), FastTopicChip::kMaxTextWidth);
    EXPECT_EQ(w.chip->implicitWidth(), FastTopicChip::kMaxTextWidth);
    EXPECT_EQ(FastTopicChip::measure(topic, FastTopicChip::defaultFont()), FastTopicChip::kMaxTextWidth);
    // The painting is as wide as the pill, no wider.
    for (QQuickItem* child : w.chip->childItems()) {
        EXPECT_LE(child->width(), FastTopicChip::kMaxTextWidth + ChipPainter::kOverhang);
    }
    // The pill ends 20 beyond the widest text.
    const QImage image = w.grab();
    EXPECT_TRUE(near(w.pixel(image, FastTopicChip::kMaxTextWidth + 14, 4), Qt::darkGreen));
    EXPECT_TRUE(near(w.pixel(image, FastTopicChip::kMaxTextWidth + 24, 14), Qt::white));
    // A topic just too wide is elided too, at the same width.
    w.chip->setTopic(QString(200, QLatin1Char('w')));
    EXPECT_EQ(w.chip->textWidth(), FastTopicChip::kMaxTextWidth);
}

TEST(FastTopicChip, AnEmptyTopicIsAPillTwentyWide) {
    ChipWindow w;
    w.chip->setTopicColor(QColor(Qt::red));
    EXPECT_EQ(w.chip->implicitWidth(), 0);
    const QImage image = w.grab();
    const qreal middle = FastTopicChip::kDefaultHeight / 2;
    EXPECT_TRUE(near(w.pixel(image, 2, middle), Qt::red)) << w.pixel(image, 2, middle).name().toStdString();
    EXPECT_TRUE(near(w.pixel(image, 18, middle), Qt::red)) << w.pixel(image, 18, middle).name().toStdString();
    EXPECT_TRUE(near(w.pixel(image, 22, middle), Qt::white)) << w.pixel(image, 22, middle).name().toStdString();
    EXPECT_TRUE(near(w.pixel(image, -2, middle), Qt::white));
}

TEST(FastTopicChip, ThePillReachesTwentyBeyondTheTextAndTheUnderlineIsDrawnOnlyWhenSet) {
    ChipWindow w;
    w.chip->setTopicColor(QColor(Qt::darkGreen));
    w.chip->setTopic(QStringLiteral("plant/line1"));
    const qreal textWidth = w.chip->textWidth();
    ASSERT_GT(textWidth, 40);
    EXPECT_EQ(w.chip->width(), textWidth);
    const qreal underlineY = FastTopicChip::kDefaultHeight - 1.5;
    // A point under the text's end, where no glyph reaches the bottom.
    const qreal x = textWidth + 6;

    QImage image = w.grab();
    EXPECT_TRUE(near(w.pixel(image, textWidth + 14, 14), Qt::darkGreen));
    EXPECT_TRUE(near(w.pixel(image, textWidth + 23, 14), Qt::white));
    EXPECT_TRUE(near(w.pixel(image, x, underlineY), Qt::darkGreen)) << w.pixel(image, x, underlineY).name().toStdString();

    w.chip->setUnderlineColor(QColor(Qt::blue));
    image = w.grab();
    EXPECT_TRUE(near(w.pixel(image, x, underlineY), Qt::blue)) << w.pixel(image, x, underlineY).name().toStdString();
    EXPECT_TRUE(near(w.pixel(image, 12, underlineY), Qt::blue));
    // It runs from 10 to the text's width plus 10.
    EXPECT_FALSE(near(w.pixel(image, 6, underlineY), Qt::blue));
    EXPECT_FALSE(near(w.pixel(image, textWidth + 14, underlineY), Qt::blue));

    w.chip->resetUnderlineColor();
    image = w.grab();
    EXPECT_TRUE(near(w.pixel(image, x, underlineY), Qt::darkGreen));
}

// A chip narrower than its topic: the pill ends twenty beyond the room the
// text has, and with the middle elided the topic's last levels stay.
TEST(FastTopicChip, ANarrowChipEndsItsPillAtItsWidthAndCanLoseTheMiddle) {
    ChipWindow w;
    const QString topic = QStringLiteral("plant/line2/conveyor/segment1/segment2/segment3/motor/speed");
    w.chip->setTopicColor(QColor(Qt::darkGreen));
    w.chip->setTopic(topic);
    ASSERT_GT(w.chip->textWidth(), 200);
    w.chip->setWidth(120);
    w.chip->setElideMode(Qt::ElideMiddle);
    const QImage image = w.grab();
    EXPECT_TRUE(near(w.pixel(image, 120 + 14, 14), Qt::darkGreen));
    EXPECT_TRUE(near(w.pixel(image, 120 + 23, 14), Qt::white)) << w.pixel(image, 143, 14).name().toStdString();

    // What is painted is the topic with its middle elided.
    auto paint = [&](Qt::TextElideMode mode, const QString& text) {
        QImage out(200, 28, QImage::Format_ARGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        ChipPainter chip{text, QColor(Qt::darkGreen), FastTopicChip::defaultFont(), QColor(Qt::white),
                         FastTopicChip::measure(text, FastTopicChip::defaultFont()), QColor(), mode};
        chip.paint(painter, 28, 120);
        return out;
    };
    const QString middle = QFontMetricsF(FastTopicChip::defaultFont()).elidedText(topic, Qt::ElideMiddle, 120);
    ASSERT_TRUE(middle.endsWith(QStringLiteral("speed"))) << middle.toStdString();
    const QImage elided = paint(Qt::ElideMiddle, topic);
    EXPECT_NE(elided, paint(Qt::ElideRight, topic));
    QImage expected(200, 28, QImage::Format_ARGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        ChipPainter chip{middle, QColor(Qt::darkGreen), FastTopicChip::defaultFont(), QColor(Qt::white), 120, QColor(), Qt::ElideRight};
        chip.paint(painter, 28, 120);
    }
    EXPECT_EQ(elided, expected);
}

TEST(FastTopicChip, ReactsToATapOnlyWhenTappable) {
    ChipWindow w;
    w.chip->setTopic(QStringLiteral("a/b"));
    QSignalSpy tapped(w.chip, &FastTopicChip::tapped);
    const QPoint inside(40 + 10, 40 + 14);
    const QPoint onOverhang(int(40 + w.chip->textWidth() + 12), 40 + 14);

    QTest::mouseClick(&w.window, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(tapped.count(), 0);
    EXPECT_EQ(w.chip->acceptedMouseButtons(), Qt::NoButton);

    w.chip->setTappable(true);
    QTest::mousePress(&w.window, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_TRUE(w.chip->pressed());
    QTest::mouseRelease(&w.window, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(tapped.count(), 1);
    QTest::mouseClick(&w.window, Qt::LeftButton, Qt::NoModifier, onOverhang);
    EXPECT_EQ(tapped.count(), 2);
    // Pressed on the chip, released elsewhere: no tap.
    QTest::mousePress(&w.window, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseRelease(&w.window, Qt::LeftButton, Qt::NoModifier, QPoint(380, 110));
    EXPECT_EQ(tapped.count(), 2);
    EXPECT_FALSE(w.chip->pressed());
}

// Painted by its owner (the grouped list paints the pills of a period in
// one go), a chip draws nothing of its own but its ink while pressed.
TEST(FastTopicChip, PaintedByItsOwnerItDrawsOnlyItsInkWhilePressed) {
    ChipWindow w;
    w.chip->setTopic(QStringLiteral("a/b"));
    w.chip->setTopicColor(QColor(Qt::yellow));  // black text, so black ink
    w.chip->setTappable(true);
    const QPoint inside(40 + 10, 40 + 14);
    const qreal x = w.chip->textWidth() + 14;  // on the pill beyond the text
    EXPECT_TRUE(near(w.pixel(w.grab(), x, 14), Qt::yellow));
    w.chip->setPaintedByOwner(true);
    EXPECT_TRUE(near(w.pixel(w.grab(), x, 14), Qt::white));

    QTest::mousePress(&w.window, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::qWait(300);  // the splash has grown over the pill
    const QColor ink = w.pixel(w.grab(), x, 14);
    EXPECT_LT(ink.red(), 230);
    EXPECT_FALSE(near(ink, Qt::yellow));  // the ink alone, not a pill under it
    QTest::mouseRelease(&w.window, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::qWait(400);  // faded
    EXPECT_TRUE(near(w.pixel(w.grab(), x, 14), Qt::white));
}

// Painted on a backdrop it knows, a pill copies its rounded ends: it looks
// exactly as one filled as a whole, in either kind of image a list paints
// into, at any whole-pixel place, highlighted, underlined or narrow.
TEST(ChipPainter, PillsOnAKnownBackdropLookExactlyAsPillsFilledWhole) {
    struct Case {
        QString topic;
        QRgb color;
        qreal height;
        qreal maxTextWidth;
        QRgb underline;
    };
    const std::vector<Case> cases{
        {QStringLiteral("load/1234"), 0xFF3F51B5, 28, 480, 0},
        {QStringLiteral("a"), 0xFFFFEB3B, 28, 480, 0xFFEF6C00},
        {QStringLiteral("plant/line 2/sensor/temperature"), 0xFF4CAF50, 22, 480, 0},
        {QStringLiteral("plant/line 2/sensor/temperature"), 0xFFE91E63, 28, 60, 0xFFD32F2F},
        {QString(), 0xFF000000, 28, 480, 0},
        {QStringLiteral("odd"), 0xFF9C27B0, 27, 480, 0},  // an odd height: filled whole
    };
    const QColor backdrop(0xFA, 0xFA, 0xFA);
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const Case& c : cases) {
            for (const QPoint at : {QPoint(0, 0), QPoint(13, 7)}) {
                ChipPainter pill{c.topic, QColor::fromRgba(c.color), FastTopicChip::defaultFont(), Qt::white,
                                 FastTopicChip::measure(c.topic, FastTopicChip::defaultFont()),
                                 c.underline ? QColor::fromRgba(c.underline) : QColor()};
                auto paint = [&](const QColor& known) {
                    QImage image(560, 60, format);
                    image.fill(backdrop);
                    QPainter painter(&image);
                    painter.translate(at);
                    pill.backdrop = known;
                    pill.paint(painter, c.height, c.maxTextWidth);
                    return image;
                };
                const QImage whole = paint(QColor());
                const QImage copied = paint(backdrop);
                const std::string name = c.topic.toStdString() + " at " + std::to_string(at.x()) + " format " +
                                         std::to_string(int(format));
                EXPECT_EQ(copied, whole) << name;
                // Not an empty picture: the pill's colour is there.
                EXPECT_EQ(copied.pixel(at.x() + 12, at.y() + 2), QColor::fromRgba(c.color).rgb()) << name;
            }
        }
    }
}

}  // namespace fast_topic_chip_test
