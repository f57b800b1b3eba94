/*
 * Parses position payloads and offers them as a list of map pins. The shown payload is parsed when
 * it is set, the earlier ones only when they are first read after their texts or the switch
 * changed, so the pin count and the pin list share one pass. Setters leave an equal value alone
 * and otherwise notify.
 */
#include "app/message_viewer/widgets/message_map_viewmodel.h"

#include "app/common/utils/payload_utils.h"

namespace {

QVariantMap markerOf(const MapPosition& position, int size, const QColor& color) {
    return {{QStringLiteral("latitude"), position.latitude},
            {QStringLiteral("longitude"), position.longitude},
            {QStringLiteral("size"), size},
            {QStringLiteral("color"), color}};
}

}  // namespace

MessageMapViewmodel::MessageMapViewmodel(QObject* parent) : VlmChangeNotifier(parent) {}

void MessageMapViewmodel::setPayload(const QString& payload) {
    if (payload == _payload) return;
    _payload = payload;
    _position = PayloadUtils::tryParseCoordinates(payload);
    notifyListeners();
}

void MessageMapViewmodel::setEarlierPayloads(const QStringList& payloads) {
    if (payloads == _earlierPayloads) return;
    _earlierPayloads = payloads;
    // Only the texts and the switch empty this cache; a new pin colour leaves the parsed positions
    // valid.
    _earlier.reset();
    notifyListeners();
}

void MessageMapViewmodel::setShowLast1000(bool on) {
    if (on == _showLast1000) return;
    _showLast1000 = on;
    _earlier.reset();
    notifyListeners();
}

void MessageMapViewmodel::setEarlierPinColor(const QColor& color) {
    if (color == _earlierPinColor) return;
    _earlierPinColor = color;
    notifyListeners();
}

void MessageMapViewmodel::setShownPinColor(const QColor& color) {
    if (color == _shownPinColor) return;
    _shownPinColor = color;
    notifyListeners();
}

QString MessageMapViewmodel::payloadCaption() const { return QStringLiteral("( ") + _payload + QStringLiteral(" )"); }

// The returned reference holds until the cache is next emptied. With the switch off an empty list
// is cached too.
const std::vector<MapPosition>& MessageMapViewmodel::earlierPositions() const {
    if (_earlier) return *_earlier;
    std::vector<MapPosition> positions;
    if (_showLast1000) {
        positions.reserve(static_cast<size_t>(std::min<qsizetype>(_earlierPayloads.size(), kEarlierLimit)));
        for (const QString& text : _earlierPayloads) {
            // The limit counts positions, not texts: of 1500 texts with 600 unreadable ones, all
            // 900 positions are kept.
            if (positions.size() >= static_cast<size_t>(kEarlierLimit)) break;
            if (const auto position = PayloadUtils::tryParseCoordinates(text)) positions.push_back(*position);
        }
    }
    _earlier = std::move(positions);
    return *_earlier;
}

QVariantList MessageMapViewmodel::markerList() const {
    const std::vector<MapPosition>& earlier = earlierPositions();
    QVariantList markers;
    markers.reserve(static_cast<qsizetype>(earlier.size()) + 1);
    for (const MapPosition& position : earlier) markers.append(markerOf(position, kEarlierPinSize, _earlierPinColor));
    if (_position) markers.append(markerOf(*_position, kShownPinSize, _shownPinColor));
    return markers;
}
