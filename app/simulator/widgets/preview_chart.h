#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

class QPainter;

// The small chart of a generator preview: a line through the sample values
// over the full width, the smallest 4 pixels above the bottom and the
// largest 4 pixels below the top (equal values lie along the bottom margin),
// over a 1-pixel baseline one pixel above the bottom edge. Repainted only
// when it is given other numbers.
class PreviewChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList numbers READ numbers WRITE setNumbers NOTIFY numbersChanged)
    Q_PROPERTY(QColor lineColor MEMBER lineColor NOTIFY styleChanged)
    Q_PROPERTY(QColor baselineColor MEMBER baselineColor NOTIFY styleChanged)

public:
    explicit PreviewChart(QQuickItem* parent = nullptr);

    QVariantList numbers() const;
    void setNumbers(const QVariantList& numbers);
    void setValues(std::vector<double> values);
    const std::vector<double>& values() const { return _values; }

    // The points of the line for `values` in an area of `width` × `height`.
    static std::vector<QPointF> linePoints(const std::vector<double>& values, double width, double height);

    void paint(QPainter* painter) override;

    QColor lineColor{0x1E, 0x88, 0xE5};
    QColor baselineColor{0, 0, 0, 0x1F};

Q_SIGNALS:
    void numbersChanged();
    void styleChanged();

private:
    std::vector<double> _values;
};
