#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QPainter;
class QQuickPaintedItem;
class QVariantAnimation;

// What one topic pill paints: the rounded fill reaching 20 beyond the text's
// width, an optional underline and the text at x = 10. Kept apart from the
// item so that lists of other screens can paint pills the same way.
struct ChipPainter {
    QString topic;
    QColor color;
    QFont font;
    QColor textColor;
    qreal textWidth = 0;
    QColor underlineColor;  // invalid or transparent: no underline
    // Where a topic wider than the chip loses its text.
    Qt::TextElideMode elide = Qt::ElideRight;
    // The opaque colour the pill is painted on, when its painter knows it
    // (invalid: unknown). Then the pill's rounded ends are copied from ends
    // painted once on that colour instead of being filled anew.
    QColor backdrop = QColor();

    static constexpr qreal kOverhang = 20;
    static constexpr qreal kTextInset = 10;
    static constexpr qreal kUnderlineWidth = 3;

    // Paints a pill `height` high; the text is laid out no wider than
    // `maxTextWidth`, and the pill ends 20 beyond the text it shows.
    void paint(QPainter& painter, qreal height, qreal maxTextWidth) const;
    bool hasUnderline() const { return underlineColor.isValid() && underlineColor.alpha() > 0; }
};

// A topic shown as a pill in its topic colour, painted in one go: made for
// long lists where a chip control per row is too heavy. One text measurement
// and one painting per chip; no state beyond its properties.
//
// The item is as wide as its text, at most kMaxTextWidth (a longer topic is
// elided at the right); the pill reaches 20 further to the right,
// so place it with 20 free at its right (or clip it). The painting is a child
// as wide as the pill, since an item paints only inside its own bounds. It reacts to taps only
// while `tappable` is set: then a press shows an ink splash and a release
// inside emits `tapped`.
class FastTopicChip : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor topicColor READ topicColor WRITE setTopicColor NOTIFY topicColorChanged)
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY topicChanged)
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted NOTIFY highlightedChanged)
    Q_PROPERTY(QColor underlineColor READ underlineColor WRITE setUnderlineColor RESET resetUnderlineColor NOTIFY
                   underlineColorChanged)
    Q_PROPERTY(bool tappable READ tappable WRITE setTappable NOTIFY tappableChanged)
    // Where a topic wider than the chip is cut: at its end (the default) or
    // in its middle, which keeps the last levels that tell topics apart.
    Q_PROPERTY(Qt::TextElideMode elideMode READ elideMode WRITE setElideMode NOTIFY elideModeChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    // The fill: the topic colour, or its lighter variant when highlighted.
    Q_PROPERTY(QColor fillColor READ fillColor NOTIFY appearanceChanged)
    // Black or white, whichever reads on the fill.
    Q_PROPERTY(QColor textColor READ textColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal textWidth READ textWidth NOTIFY appearanceChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY pressedChanged)

public:
    static constexpr qreal kDefaultHeight = 28;
    // The widest a chip's text gets: a topic may be 64 KiB long, hundreds of
    // thousands of pixels, and the painting is as wide as the chip.
    static constexpr qreal kMaxTextWidth = 480;
    // Of a longer topic only this many characters are measured and laid out:
    // more than kMaxTextWidth holds in any font size a chip uses.
    static constexpr qsizetype kMaxLaidOutChars = 400;

    explicit FastTopicChip(QQuickItem* parent = nullptr);
    ~FastTopicChip() override;

    QColor topicColor() const { return _topicColor; }
    void setTopicColor(const QColor& color);
    QString topic() const { return _topic; }
    void setTopic(const QString& topic);
    bool highlighted() const { return _highlighted; }
    void setHighlighted(bool on);
    QColor underlineColor() const { return _underlineColor; }
    void setUnderlineColor(const QColor& color);
    void resetUnderlineColor() { setUnderlineColor(QColor()); }
    bool tappable() const { return _tappable; }
    void setTappable(bool on);
    Qt::TextElideMode elideMode() const { return _elideMode; }
    void setElideMode(Qt::TextElideMode mode);
    QFont font() const { return _font; }
    void setFont(const QFont& font);
    bool hovered() const { return _hovered; }
    bool pressed() const { return _pressed; }

    QColor fillColor() const;
    QColor textColor() const;
    qreal textWidth() const { return _textWidth; }
    // The small title style in which the topic is written.
    static QFont defaultFont();
    // The width of `topic` laid out in `font`, at most kMaxTextWidth; widths
    // of topics in the default font are remembered.
    static qreal measure(const QString& topic, const QFont& font);

    // Set by an owner that paints this chip's pill itself with those of
    // other chips (ChipFlow paints the chips in view in one go): the chip
    // then paints only its ink splash, over the owner's pill, while there
    // is one.
    void setPaintedByOwner(bool on);
    bool paintedByOwner() const { return _paintedByOwner; }

    ChipPainter painter() const;
    // Paints the pill (unless its owner does), with the ink splash while
    // there is one.
    void paint(QPainter& painter) const;
    // The pill, overhang included, is where a tap lands.
    bool contains(const QPointF& point) const override;

Q_SIGNALS:
    void topicColorChanged();
    void topicChanged();
    void highlightedChanged();
    void underlineColorChanged();
    void tappableChanged();
    void elideModeChanged();
    void fontChanged();
    void appearanceChanged();
    void hoveredChanged();
    void pressedChanged();
    void tapped();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    void remeasure();
    void updatePaintedSize();
    void repaint();
    void setPressed(bool on);
    void setHovered(bool on);
    void fadeInk();
    void updateCanvasShown();

    QColor _topicColor = QColor(Qt::black);
    QString _topic;
    bool _highlighted = false;
    QColor _underlineColor;
    bool _tappable = false;
    Qt::TextElideMode _elideMode = Qt::ElideRight;
    QFont _font = defaultFont();
    qreal _textWidth = 0;
    bool _hovered = false;
    bool _pressed = false;
    bool _paintedByOwner = false;

    QQuickPaintedItem* _canvas = nullptr;
    // The ink splash: grows from the press point while pressed, fades after.
    QVariantAnimation* _ink = nullptr;
    QPointF _inkCenter;
    qreal _inkRadius = 0;
    qreal _inkOpacity = 0;
};
