#include "chip_flow.h"

#include "app/widgets/fast_topic_chip.h"

#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

namespace {

// What a pill paints beyond its chip.
constexpr qreal kOverhang = ChipPainter::kOverhang;
// The most one strip of the picture holds: its image comes from the heap
// and is reused, where a larger one is mapped and unmapped (and its pages
// faulted in again) at every repaint.
constexpr qreal kStripBytes = 768 * 1024;

}  // namespace

// A strip of the pills of the chips in view, painted below the chip items.
class ChipFlowPicture : public QQuickPaintedItem {
public:
    explicit ChipFlowPicture(ChipFlow* flow) : QQuickPaintedItem(flow), _flow(flow) {
        setZ(-1);
        setBackdrop(flow->backdrop());
    }
    // On an opaque backdrop the strip is opaque: drawn without blending, and
    // without antialiased edges (which would blend it again); its edges
    // meet the backdrop's own colour.
    void setBackdrop(const QColor& color) {
        const bool opaque = color.alpha() == 255;
        setOpaquePainting(opaque);
        setAntialiasing(!opaque);
        setFillColor(opaque ? color : QColor(Qt::transparent));
    }
    void paint(QPainter* painter) override { _flow->paintShown(*painter, y(), y() + height()); }

private:
    ChipFlow* _flow;
};

ChipFlow::ChipFlow(QQuickItem* parent) : QQuickItem(parent) {}

ChipFlow::~ChipFlow() {
    disconnect(_frameConnection);
    for (const auto& connection : _modelConnections) disconnect(connection);
}

void ChipFlow::setModel(MessageChipsModel* model) {
    if (model == _model) return;
    for (const auto& connection : _modelConnections) disconnect(connection);
    _modelConnections.clear();
    _model = model;
    if (model) {
        auto changed = [this] { invalidate(); };
        _modelConnections = {
            connect(model, &QAbstractItemModel::rowsInserted, this, changed),
            connect(model, &QAbstractItemModel::rowsRemoved, this, changed),
            connect(model, &QAbstractItemModel::modelReset, this, changed),
            connect(model, &QAbstractItemModel::layoutChanged, this, changed),
            // Colours, selection and interpretations: the shown chips read
            // again. Rows that took other messages (a busy broker turns the
            // whole period over in place, all roles changed) are laid out
            // anew first: their widths are those of other topics.
            connect(model, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                        if (roles.isEmpty())
                            invalidate();
                        else
                            updateShown(true);
                    }),
        };
    }
    invalidate();
    Q_EMIT modelChanged();
}

void ChipFlow::setSpacing(qreal spacing) {
    if (spacing == _spacing) return;
    _spacing = spacing;
    invalidate();
    Q_EMIT layoutChanged();
}

void ChipFlow::setLineSpacing(qreal spacing) {
    if (spacing == _lineSpacing) return;
    _lineSpacing = spacing;
    invalidate();
    Q_EMIT layoutChanged();
}

void ChipFlow::setChipHeight(qreal height) {
    if (height == _chipHeight) return;
    _chipHeight = height;
    invalidate();
    Q_EMIT layoutChanged();
}

void ChipFlow::setViewport(QQuickItem* viewport) {
    if (viewport == _viewport) return;
    _viewport = viewport;
    polish();
    Q_EMIT viewportChanged();
}

void ChipFlow::setBackdrop(const QColor& color) {
    if (color == _backdrop) return;
    _backdrop = color;
    for (QQuickItem* picture : _pictures) static_cast<ChipFlowPicture*>(picture)->setBackdrop(color);
    Q_EMIT backdropChanged();
}

QRectF ChipFlow::chipRect(int row) {
    if (!_laidOut) {
        layout();
        polish();
    }
    if (row < 0 || std::size_t(row) >= _rects.size()) return {};
    return _rects[std::size_t(row)];
}

void ChipFlow::invalidate() {
    _laidOut = false;
    polish();
}

void ChipFlow::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange) return;
    disconnect(_frameConnection);
    // The list moves its rows without telling them: look once per frame,
    // before the frame is drawn, which chips are in view.
    if (data.window) {
        _frameConnection = connect(data.window, &QQuickWindow::afterAnimating, this, [this] {
            if (_laidOut) updateShown(false);
        });
    }
}

void ChipFlow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) invalidate();
}

void ChipFlow::updatePolish() {
    if (!_laidOut) layout();
    updateShown(true);
}

void ChipFlow::layout() {
    _rects.clear();
    const auto* messages = _model ? &_model->messages() : nullptr;
    const std::size_t n = messages ? messages->size() : 0;
    _rects.reserve(n);
    const QFont font = FastTopicChip::defaultFont();
    const qreal available = width();
    qreal x = 0;
    qreal y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const qreal w = FastTopicChip::measure((*messages)[i]->topic, font);
        if (x > 0 && x + w + kOverhang > available) {
            y += _chipHeight + _lineSpacing;
            x = 0;
        }
        _rects.emplace_back(x, y, w, _chipHeight);
        x += w + _spacing;
    }
    setImplicitHeight(n ? y + _chipHeight : 0);
    _laidOut = true;
    _firstShown = 0;
    _lastShown = -1;
}

void ChipFlow::updateShown(bool force) {
    if (!_laidOut) {
        polish();
        return;
    }
    // The rows whose chips intersect the viewport: lines run top to bottom,
    // so they form one range.
    int first = 0;
    int last = int(_rects.size()) - 1;
    if (_viewport && window()) {
        const qreal top = -mapToItem(_viewport, QPointF(0, 0)).y();
        const qreal bottom = top + _viewport->height();
        auto below = std::partition_point(_rects.begin(), _rects.end(), [top](const QRectF& r) { return r.bottom() < top; });
        auto beyond = std::partition_point(below, _rects.end(), [bottom](const QRectF& r) { return r.top() <= bottom; });
        first = int(below - _rects.begin());
        last = int(beyond - _rects.begin()) - 1;
    }
    if (!force && first == _firstShown && last == _lastShown) return;
    _firstShown = first;
    _lastShown = last;

    const int shown = std::max(0, last - first + 1);
    std::size_t slot = 0;
    for (int row = first; row <= last; ++row, ++slot) {
        FastTopicChip* chip = chipItem(slot);
        const QModelIndex index = _model->index(row);
        chip->setTopic(_model->messages()[std::size_t(row)]->topic);
        chip->setTopicColor(_model->data(index, MessageChipsModel::TopicColorRole).value<QColor>());
        chip->setHighlighted(_model->data(index, MessageChipsModel::HighlightedRole).toBool());
        chip->setUnderlineColor(_model->data(index, MessageChipsModel::UnderlineColorRole).value<QColor>());
        const QRectF& rect = _rects[std::size_t(row)];
        chip->setPosition(rect.topLeft());
        chip->setSize(rect.size());
        chip->setVisible(true);
        _slotRows[slot] = row;
    }
    for (std::size_t rest = slot; rest < _slots.size(); ++rest) {
        if (_slotRows[rest] < 0) continue;
        _slots[rest]->setVisible(false);
        _slotRows[rest] = -1;
    }
    placePicture(first, last);
    if (_hoveredSlot >= 0) setHovered(std::size_t(_hoveredSlot), _slots[std::size_t(_hoveredSlot)]->hovered());
    if (shown != _shownCount) {
        _shownCount = shown;
        Q_EMIT shownChanged();
    }
}

void ChipFlow::placePicture(int first, int last) {
    std::size_t used = 0;
    if (last >= first && width() > 0) {
        // From the top of the first line in view to the bottom of the last
        // (the flow's width holds the pills' overhang), in strips of whole
        // pixels.
        const qreal top = _rects[std::size_t(first)].top();
        const qreal bottom = _rects[std::size_t(last)].bottom();
        const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        const qreal strip = std::max(qreal(1), std::floor(kStripBytes / (4 * width() * ratio * ratio)));
        for (qreal y = top; y < bottom; y += strip, ++used) {
            if (_pictures.size() <= used) _pictures.push_back(new ChipFlowPicture(this));
            QQuickItem* picture = _pictures[used];
            picture->setPosition(QPointF(0, y));
            picture->setSize(QSizeF(width(), std::min(strip, bottom - y)));
            picture->setVisible(true);
            picture->update();
        }
    }
    for (std::size_t rest = used; rest < _pictures.size(); ++rest) _pictures[rest]->setVisible(false);
}

void ChipFlow::paintShown(QPainter& painter, qreal top, qreal bottom) const {
    // On an opaque backdrop the picture is filled with it first: the pills
    // may copy their ends painted on it.
    const QColor backdrop = _backdrop.alpha() == 255 ? _backdrop : QColor();
    for (std::size_t slot = 0; slot < _slots.size() && _slotRows[slot] >= 0; ++slot) {
        const FastTopicChip* chip = _slots[slot];
        if (chip->y() >= bottom || chip->y() + chip->height() <= top) continue;
        painter.save();
        painter.translate(chip->x(), chip->y() - top);
        ChipPainter pill = chip->painter();
        pill.backdrop = backdrop;
        pill.paint(painter, chip->height(), chip->width());
        painter.restore();
    }
}

FastTopicChip* ChipFlow::chipItem(std::size_t slot) {
    while (_slots.size() <= slot) {
        auto* chip = new FastTopicChip(this);
        chip->setObjectName(QStringLiteral("messageChip"));
        chip->setTappable(true);
        chip->setPaintedByOwner(true);
        const std::size_t k = _slots.size();
        connect(chip, &FastTopicChip::tapped, this, [this, k] {
            if (!_model || _slotRows[k] < 0) return;
            const int row = _slotRows[k];
            _model->select(row);
            Q_EMIT chipTapped(row);
        });
        connect(chip, &FastTopicChip::hoveredChanged, this, [this, k] { setHovered(k, _slots[k]->hovered()); });
        _slots.push_back(chip);
        _slotRows.push_back(-1);
    }
    return _slots[slot];
}

void ChipFlow::setHovered(std::size_t slot, bool hovered) {
    QString summary;
    QRectF rect;
    int hoveredSlot = -1;
    if (hovered && _model && _slotRows[slot] >= 0) {
        hoveredSlot = int(slot);
        summary = _model->data(_model->index(_slotRows[slot]), MessageChipsModel::SummaryRole).toString();
        rect = _rects[std::size_t(_slotRows[slot])];
    } else if (!hovered && _hoveredSlot != int(slot)) {
        return;  // another chip is hovered
    }
    _hoveredSlot = hoveredSlot;
    if (summary == _hoveredSummary && rect == _hoveredRect) return;
    _hoveredSummary = summary;
    _hoveredRect = rect;
    Q_EMIT hoveredChanged();
}
