#pragma once

#include "app/message_viewer/widgets/message_chips_model.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>
#include <vector>

class FastTopicChip;

// The messages of one period as topic chips in lines, left to right,
// wrapping at its width: `spacing` apart in a line, `lineSpacing` between
// lines, each chip's pill (20 beyond the chip) kept inside the line.
//
// A period of a busy broker holds up to 2000 chips, far more than a window
// shows. The flow lays all of them out from their measured widths but makes
// chip items only for those inside `viewport` (the list around it), and
// reuses them as the list scrolls or the period's messages change. The
// pills of the chips in view are painted together into a picture of a few
// strips: a few textures to draw per period, not one per chip (a few
// hundred in a window under traffic); the chip items take the pointer and
// draw their ink.
class ChipFlow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageChipsModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY layoutChanged)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY layoutChanged)
    Q_PROPERTY(qreal chipHeight READ chipHeight WRITE setChipHeight NOTIFY layoutChanged)
    Q_PROPERTY(QQuickItem* viewport READ viewport WRITE setViewport NOTIFY viewportChanged)
    // The colour behind the flow, when it is one opaque colour: the pills'
    // picture is then painted on it and drawn as an opaque picture, which a
    // renderer without a graphics card draws at a fraction of the cost of a
    // picture with transparency over the window. Transparent (the default):
    // the picture has a transparent background.
    Q_PROPERTY(QColor backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    // The chips shown now (those inside the viewport).
    Q_PROPERTY(int shownCount READ shownCount NOTIFY shownChanged)
    // The summary of the chip under the pointer and where that chip is, for a tooltip.
    Q_PROPERTY(QString hoveredSummary READ hoveredSummary NOTIFY hoveredChanged)
    Q_PROPERTY(QRectF hoveredRect READ hoveredRect NOTIFY hoveredChanged)

public:
    explicit ChipFlow(QQuickItem* parent = nullptr);
    ~ChipFlow() override;

    MessageChipsModel* model() const { return _model.data(); }
    void setModel(MessageChipsModel* model);
    qreal spacing() const { return _spacing; }
    void setSpacing(qreal spacing);
    qreal lineSpacing() const { return _lineSpacing; }
    void setLineSpacing(qreal spacing);
    qreal chipHeight() const { return _chipHeight; }
    void setChipHeight(qreal height);
    QQuickItem* viewport() const { return _viewport.data(); }
    void setViewport(QQuickItem* viewport);
    QColor backdrop() const { return _backdrop; }
    void setBackdrop(const QColor& color);
    int shownCount() const { return _shownCount; }
    QString hoveredSummary() const { return _hoveredSummary; }
    QRectF hoveredRect() const { return _hoveredRect; }

    // Where the chip of a model row sits (laid out or not shown); lays the
    // chips out first when their layout is due.
    Q_INVOKABLE QRectF chipRect(int row);

Q_SIGNALS:
    void modelChanged();
    void layoutChanged();
    void viewportChanged();
    void backdropChanged();
    void shownChanged();
    void hoveredChanged();
    // A tap selected the message of a model row.
    void chipTapped(int row);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    void invalidate();
    void layout();
    // Gives the chips inside the viewport an item each; `force` refreshes
    // items whose row stayed.
    void updateShown(bool force);
    FastTopicChip* chipItem(std::size_t slot);
    // Where the shown chips' pills are painted.
    void placePicture(int first, int last);
    friend class ChipFlowPicture;
    // Paints the pills of the shown chips between `top` and `bottom`, from `top` down.
    void paintShown(QPainter& painter, qreal top, qreal bottom) const;
    void setHovered(std::size_t slot, bool hovered);

    QPointer<MessageChipsModel> _model;
    std::vector<QMetaObject::Connection> _modelConnections;
    qreal _spacing = 24;
    qreal _lineSpacing = 6;
    qreal _chipHeight = 28;
    QPointer<QQuickItem> _viewport;
    QColor _backdrop = Qt::transparent;
    QMetaObject::Connection _frameConnection;

    std::vector<QRectF> _rects;  // per model row
    bool _laidOut = false;
    int _firstShown = 0;
    int _lastShown = -1;
    int _shownCount = 0;
    // Chip items, reused; slot k shows row _slotRows[k] (-1: hidden).
    std::vector<FastTopicChip*> _slots;
    std::vector<QQuickItem*> _pictures;  // strips, reused
    std::vector<int> _slotRows;
    int _hoveredSlot = -1;
    QString _hoveredSummary;
    QRectF _hoveredRect;
};
