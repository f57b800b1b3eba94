#pragma once

#include "app/recorder/widgets/timeline_viewmodel.h"

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <utility>

class QPainter;


// What the timeline's lanes and axis share: the view model they draw, the
// selection (the band being dragged, else the range), the colours of the
// canvas, the mapping between offsets and x, and the overlays (selection,
// markers, bookmarks, playhead) drawn over the full height of each.
class TimelinePaintedItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the base of the timeline's lanes and axis")
    Q_PROPERTY(TimelineViewmodel* viewmodel READ viewmodel WRITE setViewmodel NOTIFY viewmodelChanged)
    // The band being dragged, as offsets; a negative start means none.
    Q_PROPERTY(double dragFromMicros READ dragFromMicros WRITE setDragFromMicros NOTIFY styleChanged)
    Q_PROPERTY(double dragToMicros READ dragToMicros WRITE setDragToMicros NOTIFY styleChanged)
    Q_PROPERTY(QColor gridColor MEMBER gridColor NOTIFY styleChanged)
    Q_PROPERTY(QColor hintColor MEMBER hintColor NOTIFY styleChanged)
    Q_PROPERTY(QColor gapColor MEMBER gapColor NOTIFY styleChanged)
    Q_PROPERTY(QColor lossColor MEMBER lossColor NOTIFY styleChanged)
    Q_PROPERTY(QColor reconnectColor MEMBER reconnectColor NOTIFY styleChanged)
    Q_PROPERTY(QColor bookmarkColor MEMBER bookmarkColor NOTIFY styleChanged)
    Q_PROPERTY(QColor selectionColor MEMBER selectionColor NOTIFY styleChanged)
    Q_PROPERTY(QColor playheadColor MEMBER playheadColor NOTIFY styleChanged)

public:
    explicit TimelinePaintedItem(QQuickItem* parent = nullptr);
    ~TimelinePaintedItem() override;

    TimelineViewmodel* viewmodel() const { return _viewmodel; }
    void setViewmodel(TimelineViewmodel* viewmodel);
    double dragFromMicros() const { return _dragFrom; }
    void setDragFromMicros(double micros);
    double dragToMicros() const { return _dragTo; }
    void setDragToMicros(double micros);

    // x of an offset in an area `width` wide showing [viewStart, viewEnd].
    static double xOf(qint64 offset, qint64 viewStart, qint64 viewEnd, double width);
    // The offset under x (held within the width), rounded half away from zero.
    static qint64 offsetAt(double x, qint64 viewStart, qint64 viewEnd, double width);
    Q_INVOKABLE double offsetAtX(double x) const;
    // The drawn selection: the band being dragged, else the range, else none.
    std::optional<std::pair<qint64, qint64>> selection() const;

    QColor gridColor{0x1F, 0, 0, 0};
    QColor hintColor{0x61, 0x61, 0x61};
    QColor gapColor{0xF6, 0x2A, 0x00, 31};
    QColor lossColor{0xF4, 0x43, 0x36};
    QColor reconnectColor{0x4C, 0xAF, 0x50};
    QColor bookmarkColor{0x61, 0x61, 0x61};
    QColor selectionColor{0xB7, 0x1C, 0x1C, 31};
    QColor playheadColor{0xB7, 0x1C, 0x1C};

Q_SIGNALS:
    void viewmodelChanged();
    void styleChanged();

protected:
    // Selection band, markers, bookmarks and the playhead over the area.
    void paintOverlays(QPainter* painter, double width, double height) const;
    double xOf(qint64 offset, double width) const;

private:
    QPointer<TimelineViewmodel> _viewmodel;
    QMetaObject::Connection _listener;
    double _dragFrom = -1;
    double _dragTo = -1;
};
