#pragma once

#include "app/common/utils/map_position.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

// What the map of a position payload shows: the position of the shown
// payload and, when asked for, those of the topic's earlier payloads, as the
// pins of a TileMapView. Texts that are no position ("lat,lon") are skipped.
class MessageMapViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString payload READ payload WRITE setPayload NOTIFY changed)
    Q_PROPERTY(QStringList earlierPayloads READ earlierPayloads WRITE setEarlierPayloads NOTIFY changed)
    Q_PROPERTY(bool showLast1000 READ showLast1000 WRITE setShowLast1000 NOTIFY changed)
    Q_PROPERTY(QColor earlierPinColor READ earlierPinColor WRITE setEarlierPinColor NOTIFY changed)
    Q_PROPERTY(QColor shownPinColor READ shownPinColor WRITE setShownPinColor NOTIFY changed)
    Q_PROPERTY(bool hasPosition READ hasPosition NOTIFY changed)
    Q_PROPERTY(double latitude READ latitude NOTIFY changed)
    Q_PROPERTY(double longitude READ longitude NOTIFY changed)
    Q_PROPERTY(QString payloadCaption READ payloadCaption NOTIFY changed)
    Q_PROPERTY(int earlierPinCount READ earlierPinCount NOTIFY changed)
    Q_PROPERTY(QVariantList markers READ markerList NOTIFY changed)

public:
    static constexpr int kEarlierLimit = 1000;
    static constexpr int kEarlierPinSize = 24;
    static constexpr int kShownPinSize = 32;

    explicit MessageMapViewmodel(QObject* parent = nullptr);

    QString payload() const { return _payload; }
    void setPayload(const QString& payload);
    // Newest first, as the topic viewer's view model gives them.
    QStringList earlierPayloads() const { return _earlierPayloads; }
    void setEarlierPayloads(const QStringList& payloads);
    bool showLast1000() const { return _showLast1000; }
    void setShowLast1000(bool on);
    Q_INVOKABLE void toggleShowLast1000() { setShowLast1000(!_showLast1000); }
    QColor earlierPinColor() const { return _earlierPinColor; }
    void setEarlierPinColor(const QColor& color);
    QColor shownPinColor() const { return _shownPinColor; }
    void setShownPinColor(const QColor& color);

    std::optional<MapPosition> position() const { return _position; }
    bool hasPosition() const { return _position.has_value(); }
    double latitude() const { return _position ? _position->latitude : 0; }
    double longitude() const { return _position ? _position->longitude : 0; }
    // "( 48.137,11.575 )"
    QString payloadCaption() const;
    // The earlier positions drawn: none unless showLast1000, at most kEarlierLimit.
    const std::vector<MapPosition>& earlierPositions() const;
    int earlierPinCount() const { return static_cast<int>(earlierPositions().size()); }
    // The pins for TileMapView.markers: the earlier ones newest first, then
    // the shown payload's on top.
    QVariantList markerList() const;

private:
    QString _payload;
    QStringList _earlierPayloads;
    bool _showLast1000 = false;
    QColor _earlierPinColor = Qt::black;
    QColor _shownPinColor = Qt::red;
    std::optional<MapPosition> _position;
    // Parsed on first read after a change.
    mutable std::optional<std::vector<MapPosition>> _earlier;
};
