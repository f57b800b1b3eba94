#include "app/widgets/fast_topic_chip.h"

#include "app/widgets/custom_theme.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr qreal kCornerRadius = 20;
constexpr qreal kInkOpacity = 0.24;
constexpr int kInkGrowMs = 250;
constexpr int kInkFadeMs = 200;
constexpr qsizetype kMeasuredTopicLimit = 20'000;

// The two rounded ends of a pill `height` high in `color` on `backdrop`,
// each height / 2 wide, painted as a pill as wide as it is high would be:
// the pills of a list share a few colours, and a rounded end costs far more
// to fill than the straight part between. A few per thread (painting runs
// on the render thread), dropped when full.
const std::pair<QImage, QImage>& pillEnds(const QColor& color, const QColor& backdrop, int height,
                                          QImage::Format format) {
    struct Ends {
        QRgb color;
        QRgb backdrop;
        int height;
        QImage::Format format;
        std::pair<QImage, QImage> images;
    };
    thread_local std::vector<Ends> cache;
    for (const Ends& ends : cache) {
        if (ends.color == color.rgba() && ends.backdrop == backdrop.rgba() && ends.height == height &&
            ends.format == format)
            return ends.images;
    }
    if (cache.size() >= 32) cache.clear();
    QImage whole(height, height, format);
    whole.fill(backdrop);
    {
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const qreal radius = height / 2.0;
        painter.drawRoundedRect(QRectF(0, 0, height, height), radius, radius);
    }
    const int half = height / 2;
    cache.push_back({color.rgba(), backdrop.rgba(), height, format,
                     {whole.copy(0, 0, half, height), whole.copy(height - half, 0, half, height)}});
    return cache.back().images;
}

// Whether the pill's rounded ends can be copied: opaque colours, whole
// pixels only (the painter moved by whole pixels, an even height no higher
// than the corners' radius allows, a pill at least as wide as high), and an
// image to paint on.
bool endsCopyable(const QPainter& painter, const QColor& color, const QColor& backdrop, const QRectF& pill,
                  qreal cornerRadius) {
    if (!backdrop.isValid() || backdrop.alpha() != 255 || color.alpha() != 255) return false;
    const QTransform& t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())) return false;
    const qreal h = pill.height();
    const qreal w = pill.width();
    if (h != std::floor(h) || int(h) % 2 != 0 || h / 2 > cornerRadius || w != std::floor(w) || w < h) return false;
    return painter.device() && painter.device()->devType() == QInternal::Image;
}

// The painting of one chip, as wide as its pill.
class ChipCanvas : public QQuickPaintedItem {
public:
    explicit ChipCanvas(FastTopicChip* chip) : QQuickPaintedItem(chip), _chip(chip) { setAntialiasing(true); }
    void paint(QPainter* painter) override { _chip->paint(*painter); }

private:
    FastTopicChip* _chip;
};

}  // namespace

void ChipPainter::paint(QPainter& painter, qreal height, qreal maxTextWidth) const {
    painter.setRenderHint(QPainter::Antialiasing);
    // Laid out again no wider than the chip: a narrower chip shows less of
    // the topic and its pill ends as far beyond the text as a whole one.
    const qreal room = std::min(maxTextWidth, textWidth);
    const QRectF pill(0, 0, room + kOverhang, height);
    const qreal radius = std::min(kCornerRadius, std::min(pill.width(), pill.height()) / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (endsCopyable(painter, color, backdrop, pill, kCornerRadius)) {
        const int h = int(pill.height());
        const int w = int(pill.width());
        const auto& ends = pillEnds(color, backdrop, h, static_cast<const QImage*>(painter.device())->format());
        painter.drawImage(QPoint(0, 0), ends.first);
        painter.fillRect(QRect(h / 2, 0, w - h, h), color);
        painter.drawImage(QPoint(w - h / 2, 0), ends.second);
    } else {
        painter.drawRoundedRect(pill, radius, radius);
    }

    if (hasUnderline()) {
        QPen pen(underlineColor, kUnderlineWidth);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        const qreal y = height - kUnderlineWidth / 2;
        painter.drawLine(QPointF(kTextInset, y), QPointF(room + kTextInset, y));
    }

    if (topic.isEmpty()) return;
    painter.setPen(textColor);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // Cut where `elide` says when the chip is narrower than the topic. Of a
    // very long topic only as much as fills any chip is laid out: its start,
    // or its start and its end when the middle goes.
    constexpr qsizetype kLaid = FastTopicChip::kMaxLaidOutChars;
    QString text = topic;
    if (topic.size() > kLaid) {
        text = elide == Qt::ElideMiddle ? topic.left(kLaid / 2) + QChar(0x2026) + topic.right(kLaid / 2)
                                         : topic.left(kLaid) + QChar(0x2026);
    }
    // textWidth is the whole text's advance rounded up, unless it reached
    // the widest a chip gets: a chip that wide holds the text whole, and the
    // text need not be shaped once more just to measure it.
    const bool fits = textWidth < FastTopicChip::kMaxTextWidth && maxTextWidth >= textWidth;
    if (text.size() < topic.size() || (!fits && metrics.horizontalAdvance(text) > room)) {
        text = metrics.elidedText(text, elide == Qt::ElideMiddle ? Qt::ElideMiddle : Qt::ElideRight, room);
    }
    const qreal top = (height - metrics.height()) / 2;
    painter.drawText(QPointF(kTextInset, top + metrics.ascent()), text);
}

FastTopicChip::FastTopicChip(QQuickItem* parent) : QQuickItem(parent), _canvas(new ChipCanvas(this)) {
    setImplicitHeight(kDefaultHeight);
    setAcceptedMouseButtons(Qt::NoButton);
    remeasure();
}

FastTopicChip::~FastTopicChip() = default;

QFont FastTopicChip::defaultFont() {
    static const QFont font = [] {
        QFont font;
        font.setPixelSize(14);
        font.setWeight(QFont::Medium);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
        return font;
    }();
    return font;
}

void FastTopicChip::setTopicColor(const QColor& color) {
    if (color == _topicColor) return;
    _topicColor = color;
    Q_EMIT topicColorChanged();
    Q_EMIT appearanceChanged();
    repaint();
}

void FastTopicChip::setTopic(const QString& topic) {
    if (topic == _topic) return;
    _topic = topic;
    remeasure();
    Q_EMIT topicChanged();
}

void FastTopicChip::setHighlighted(bool on) {
    if (on == _highlighted) return;
    _highlighted = on;
    Q_EMIT highlightedChanged();
    Q_EMIT appearanceChanged();
    repaint();
}

void FastTopicChip::setUnderlineColor(const QColor& color) {
    if (color == _underlineColor) return;
    _underlineColor = color;
    Q_EMIT underlineColorChanged();
    repaint();
}

void FastTopicChip::setTappable(bool on) {
    if (on == _tappable) return;
    _tappable = on;
    setAcceptedMouseButtons(on ? Qt::LeftButton : Qt::NoButton);
    setAcceptHoverEvents(on);
    if (!on) {
        setPressed(false);
        setHovered(false);
    }
    Q_EMIT tappableChanged();
}

void FastTopicChip::setElideMode(Qt::TextElideMode mode) {
    if (mode == _elideMode) return;
    _elideMode = mode;
    Q_EMIT elideModeChanged();
    repaint();
}

void FastTopicChip::setFont(const QFont& font) {
    if (font == _font) return;
    _font = font;
    remeasure();
    Q_EMIT fontChanged();
}

qreal FastTopicChip::measure(const QString& topic, const QFont& font) {
    // The one measurement of the text: its advance, left to right, up to the
    // widest a chip gets. Lists show the same topics over and over: widths in
    // the default font are remembered (a bounded table of topics no longer
    // than what is laid out, emptied when full).
    if (topic.isEmpty()) return 0;
    if (topic.size() > kMaxLaidOutChars) {
        return std::min(kMaxTextWidth, std::ceil(QFontMetricsF(font).horizontalAdvance(topic.left(kMaxLaidOutChars))));
    }
    static QHash<QString, qreal> widths;
    const bool common = font == defaultFont();
    if (common) {
        auto known = widths.constFind(topic);
        if (known != widths.cend()) return *known;
    }
    const qreal width = std::min(kMaxTextWidth, std::ceil(QFontMetricsF(font).horizontalAdvance(topic)));
    if (common) {
        if (widths.size() >= kMeasuredTopicLimit) widths.clear();
        widths.insert(topic, width);
    }
    return width;
}

QColor FastTopicChip::fillColor() const { return _highlighted ? ColorBrightness::lighten(_topicColor) : _topicColor; }

QColor FastTopicChip::textColor() const { return ThemeDataEx::getTextColor(fillColor()); }

void FastTopicChip::remeasure() {
    const qreal width = measure(_topic, _font);
    _textWidth = std::ceil(width);
    setImplicitWidth(_textWidth);
    updatePaintedSize();
    Q_EMIT appearanceChanged();
    repaint();
}

void FastTopicChip::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) updatePaintedSize();
}

void FastTopicChip::updatePaintedSize() {
    _canvas->setSize(QSizeF(_textWidth + ChipPainter::kOverhang, height()));
}

ChipPainter FastTopicChip::painter() const {
    const QColor fill = fillColor();
    return ChipPainter{_topic, fill, _font, ThemeDataEx::getTextColor(fill), _textWidth, _underlineColor, _elideMode};
}

void FastTopicChip::repaint() { _canvas->update(); }

void FastTopicChip::setPaintedByOwner(bool on) {
    if (on == _paintedByOwner) return;
    _paintedByOwner = on;
    updateCanvasShown();
    repaint();
}

void FastTopicChip::updateCanvasShown() {
    // Painted by its owner, the chip's own painting holds nothing but the
    // ink: it is drawn only while there is some.
    const bool shown = !_paintedByOwner || _pressed || (_inkOpacity > 0 && _inkRadius > 0);
    if (shown == _canvas->isVisible()) return;
    _canvas->setVisible(shown);
    if (shown) _canvas->update();
}

void FastTopicChip::paint(QPainter& p) const {
    QPainter* painter = &p;
    const ChipPainter chip = this->painter();
    if (!_paintedByOwner) chip.paint(*painter, height(), width());
    if (_inkOpacity > 0 && _inkRadius > 0) {
        QPainterPath pill;
        const QRectF rect(0, 0, _textWidth + ChipPainter::kOverhang, height());
        const qreal radius = std::min(kCornerRadius, std::min(rect.width(), rect.height()) / 2);
        pill.addRoundedRect(rect, radius, radius);
        painter->save();
        painter->setClipPath(pill);
        QColor ink = chip.textColor;
        ink.setAlphaF(float(_inkOpacity));
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        painter->drawEllipse(_inkCenter, _inkRadius, _inkRadius);
        painter->restore();
    }
}

bool FastTopicChip::contains(const QPointF& point) const {
    return QRectF(0, 0, _textWidth + ChipPainter::kOverhang, height()).contains(point);
}

void FastTopicChip::mousePressEvent(QMouseEvent* event) {
    if (!_tappable || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    setPressed(true);
    _inkCenter = event->position();
    _inkOpacity = kInkOpacity;
    _inkRadius = 0;
    if (!_ink) {
        _ink = new QVariantAnimation(this);
        connect(_ink, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            const qreal progress = value.toReal();
            if (_pressed) {
                _inkRadius = progress * std::hypot(_textWidth + ChipPainter::kOverhang, height());
            } else {
                _inkOpacity = kInkOpacity * (1 - progress);
            }
            updateCanvasShown();
            repaint();
        });
    }
    _ink->stop();
    _ink->setStartValue(0.0);
    _ink->setEndValue(1.0);
    _ink->setDuration(kInkGrowMs);
    _ink->start();
}

void FastTopicChip::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed) {
        event->ignore();
        return;
    }
    event->accept();
    const bool inside = contains(event->position());
    setPressed(false);
    fadeInk();
    if (inside) Q_EMIT tapped();
}

void FastTopicChip::mouseUngrabEvent() {
    if (!_pressed) return;
    setPressed(false);
    fadeInk();
}

void FastTopicChip::fadeInk() {
    if (!_ink) return;
    // The splash covers the pill, then fades.
    _inkRadius = std::hypot(_textWidth + ChipPainter::kOverhang, height());
    _ink->stop();
    _ink->setDuration(kInkFadeMs);
    _ink->start();
}

void FastTopicChip::hoverEnterEvent(QHoverEvent*) { setHovered(true); }

void FastTopicChip::hoverLeaveEvent(QHoverEvent*) { setHovered(false); }

void FastTopicChip::setPressed(bool on) {
    if (on == _pressed) return;
    _pressed = on;
    updateCanvasShown();
    Q_EMIT pressedChanged();
}

void FastTopicChip::setHovered(bool on) {
    if (on == _hovered) return;
    _hovered = on;
    Q_EMIT hoveredChanged();
}
