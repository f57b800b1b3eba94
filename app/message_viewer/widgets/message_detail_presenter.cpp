/*
 * Turns the selected message of a topic viewer into texts, flags and rows for a detail view and
 * passes the view's commands back to the view model. A notification of the view model runs
 * _refresh(), which copies the message, counts, property rows and chart data into members and then
 * emits changed(). The live, auto-select and mark states are not copied but asked of the view
 * model when read. Commands that change the mark or the selection update nothing here: the view
 * model's own notification brings the result back.
 */
#include "app/message_viewer/widgets/message_detail_presenter.h"
#include "app/protocol/sparkplug/sparkplug_commands.h"

#include "app/common/utils/diagnostics.h"
#include "app/common/utils/payload_decoding.h"
#include "app/common/utils/payload_utils.h"
#include "app/message_viewer/widgets/compare_messages_model.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/widgets/topic_chart_controller.h"
#include "vlm_kit/src/service/vlm_service_exception.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QVariantMap>

namespace {

// Without arguments an invalid QVariant is handed on instead of an empty list, so a plain text is
// asked for as one that has no values to fill in.
QString translate(const QString& key, const QVariantList& arguments = {}) {
    return VlmTranslator::instance().t(key, arguments.isEmpty() ? QVariant() : QVariant(arguments));
}

}  // namespace

MessageDetailPresenter::MessageDetailPresenter(QObject* parent) : QObject(parent) {}

MessageDetailPresenter::~MessageDetailPresenter() = default;

// Null is accepted: the refresh then finds no message and empties the state. The refresh is run by
// hand because attaching a view model is not itself a notification from it.
void MessageDetailPresenter::setViewModel(MessageViewerViewmodel* viewModel) {
    if (_viewModel == viewModel) return;
    _viewModel = viewModel;
    _listener.listen(viewModel, this, &MessageDetailPresenter::_refresh);
    Q_EMIT viewModelChanged();
    _refresh();
}

void MessageDetailPresenter::_refresh() {
    _message = _viewModel ? _viewModel->selectedMessage() : nullptr;
    // All derived values are emptied first, so that a branch which leaves one unset, such as the
    // chart lists of a topic with a single point, cannot show that of the message before.
    _propertyRows.clear();
    _chartValues.clear();
    _chartSeries.clear();
    _selectedChartSeries.clear();
    _chartPointCount = 0;
    _edgeNode.reset();
    _bufferedCount = 0;
    _receivedCount = 0;
    _utf8Payload = false;
    if (!_message) {
        // The state of a shown message ends with the selection.
        _mapCentredOn.reset();
        _mapCentred = false;
        setShowLast1000(false);
        Q_EMIT changed();
        return;
    }
    // The view model needs no check from here on: _message was just read through it and is not
    // null.
    _topicColor = QColor::fromRgba(_viewModel->getTopicColor(_message->topic).color);
    _edgeNode = _edgeNodeOf(_message->topic);
    // The two counts part once the buffer has dropped messages of the topic; droppedTooltip()
    // rests on that difference.
    _bufferedCount = _viewModel->selectedTopic().getSelectedMessageCount();
    _receivedCount = _viewModel->selectedTopic().getSelectedReceivedCount();
    _propertyRows = propertyRowsOf(_message->properties);
    _utf8Payload = PayloadDecoding::isUtf8(_message->payload);
    const auto points = _viewModel->selectedTopic().getChartValues();
    _chartPointCount = qsizetype(points.size());
    // One point makes no line, so the lists stay empty below two points, the same limit that
    // showChart() applies.
    if (_chartPointCount >= 2) {
        _chartValues = TopicChartController::toVariantList(points);
        _chartSeries = _viewModel->selectedTopic().chartSeries();
        _selectedChartSeries = _viewModel->selectedTopic().selectedChartSeries().value_or(QString());
    }
    Q_EMIT changed();
}

std::optional<QString> MessageDetailPresenter::_edgeNodeOf(const QString& topic) const {
    // Only a Sparkplug B topic of a node or a device names an edge node;
    // elsewhere the clear-retained button takes the rebirth button's place.
    const auto node = SparkplugCommands::edgeNodeOf(topic);
    if (!node) return std::nullopt;
    return node->edgeNodeId();
}

bool MessageDetailPresenter::isLive() const { return _viewModel && _viewModel->isLive(); }
bool MessageDetailPresenter::autoSelect() const { return _viewModel && _viewModel->autoSelect(); }

// Bytes that are not valid UTF-8 would not survive being edited as text, so such a payload is not
// offered for editing.
bool MessageDetailPresenter::canEdit() const { return _message && _utf8Payload; }

QString MessageDetailPresenter::editTooltip() const {
    return translate(canEdit() ? QStringLiteral("messagedetailview.editbutton.tooltip")
                        : QStringLiteral("messagedetailview.editbutton.binary.tooltip"));
}

QString MessageDetailPresenter::rebirthTooltip() const {
    return _edgeNode ? translate(QStringLiteral("sparkplug.rebirth.tooltip"), {*_edgeNode}) : QString();
}

// The mark lives in the view model, so it stays while other messages or topics are selected.
bool MessageDetailPresenter::hasMark() const { return _viewModel && _viewModel->compareMessage(); }

// Compares the pointers, not the contents: a second message with equal topic and payload is not
// the marked one. The check of _message keeps "nothing shown" and "nothing marked" from counting
// as equal.
bool MessageDetailPresenter::isMarked() const {
    return _message && _viewModel && _viewModel->compareMessage() == _message;
}

// The shown message is tested first, because a marked message that is shown satisfies hasMark()
// too.
QString MessageDetailPresenter::markTooltip() const {
    if (isMarked()) return translate(QStringLiteral("messagedetailview.unmark.tooltip"));
    if (hasMark()) return translate(QStringLiteral("messagedetailview.remark.tooltip"));
    return translate(QStringLiteral("messagedetailview.mark.tooltip"));
}

bool MessageDetailPresenter::canCompare() const { return _message && hasMark() && !isMarked(); }

QString MessageDetailPresenter::compareTooltip() const {
    if (!canCompare()) return translate(QStringLiteral("messagedetailview.compare.nomark.tooltip"));
    // canCompare() has made sure that the view model and the mark exist.
    const auto& marked = _viewModel->compareMessage();
    return translate(QStringLiteral("messagedetailview.compare.tooltip"), {marked->topic, timeText(marked->receivedOn)});
}

// The key is put together from the name in kMqttQosNames, so each name there needs a translation
// under "MqttQos.".
QString MessageDetailPresenter::qosText() const {
    return _message ? translate(QStringLiteral("MqttQos.") + kMqttQosNames.name(_message->qos)) : QString();
}

QString MessageDetailPresenter::retainText() const {
    if (!_message) return {};
    return _message->retain ? QStringLiteral("true") : QStringLiteral("false");
}

QString MessageDetailPresenter::payloadSizeText() const {
    return _message ? QString::number(_message->payload.size()) + QStringLiteral(" B") : QString();
}

QString MessageDetailPresenter::packetIdText() const {
    return _message ? QString::number(_message->messageIdentifier) : QString();
}

// With 200 messages buffered of 500 received the text names "200" and "500"; with 200 of 200 it is
// empty.
QString MessageDetailPresenter::droppedTooltip() const {
    if (!_message || _bufferedCount >= _receivedCount) return {};
    // Both are counts of messages: whole numbers, written as the count
    // under the label is.
    return translate(QStringLiteral("messagedetailview.messagecount.dropped.tooltip"),
              {QString::number(_bufferedCount), QString::number(_receivedCount)});
}

QVariantList MessageDetailPresenter::propertyRows() const {
    QVariantList rows;
    for (const PropertyRow& row : _propertyRows)
        rows.append(QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}});
    return rows;
}

// The choice is only passed on; _selectedChartSeries changes in the refresh that follows, together
// with the values that belong to it.
void MessageDetailPresenter::setSelectedChartSeries(const QString& name) {
    if (!_viewModel || name.isEmpty() || name == _selectedChartSeries) return;
    _viewModel->selectedTopic().setSelectedChartSeries(name);  // notifies: the chart is read again
}

void MessageDetailPresenter::setShowLast1000(bool on) {
    if (_showLast1000 == on) return;
    _showLast1000 = on;
    Q_EMIT showLast1000Changed();
}

QString MessageDetailPresenter::arrivalText(const DateTime& time, const QLocale& locale) {
    return time.toArrivalText(locale);
}

// The milliseconds are padded to three digits: 57 ms after 12:04:09 gives "12:04:09.057".
QString MessageDetailPresenter::timeText(const DateTime& time) {
    return time.toLocal().toQDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

std::vector<MessageDetailPresenter::PropertyRow> MessageDetailPresenter::propertyRowsOf(
    const std::optional<MqttMessageProperties>& properties) {
    std::vector<PropertyRow> rows;
    if (!properties || properties->isEmpty()) return rows;
    const MqttMessageProperties& p = *properties;
    // The key "contenttype" becomes "messagedetailview.contenttype.label", so a new row needs a
    // translation of that form.
    const auto add = [&](const char* key, const QString& value) {
        rows.push_back({translate(QStringLiteral("messagedetailview.") + QLatin1String(key) + QStringLiteral(".label")), value});
    };
    if (p.contentType) add("contenttype", *p.contentType);
    if (p.responseTopic) add("responsetopic", *p.responseTopic);
    // MQTT 5 defines correlation data as binary, hence hex where it is no text.
    if (p.correlationData) add("correlationdata", PayloadUtils::toUtf8OrHex(*p.correlationData));
    if (p.messageExpiryInterval) add("messageexpiry", QString::number(*p.messageExpiryInterval) + QStringLiteral(" s"));
    if (p.payloadFormatUtf8) add("payloadformat", QStringLiteral("UTF-8"));
    if (!p.subscriptionIdentifiers.isEmpty()) {
        QStringList ids;
        // The identifiers 3 and 17 share one row, "3, 17".
        for (qint64 id : p.subscriptionIdentifiers) ids.append(QString::number(id));
        add("subscriptionids", ids.join(QStringLiteral(", ")));
    }
    // User properties carry the sender's own names, so these are shown untranslated. A name that
    // occurs twice gives two rows.
    for (const MqttUserPropertyEntry& entry : p.userProperties) rows.push_back({entry.name, entry.value});
    return rows;
}

void MessageDetailPresenter::toggleAutoSelect() {
    if (_viewModel) _viewModel->setAutoSelect(!_viewModel->autoSelect());
}

// The checks come first because the view model's live commands throw StateError without a
// selection or a live viewer.
void MessageDetailPresenter::rePublish() {
    if (!_viewModel || !_message || !isLive()) return;
    try {
        _viewModel->selectedTopic().rePublish();
    } catch (const VlmServiceException& e) {
        // Disconnected: nothing goes out, and the button says nothing.
        writeDiagnostic(QStringLiteral("Re-publish of %1 not sent: %2").arg(_message->topic, e.message()));
    }
}

void MessageDetailPresenter::clearRetained() {
    // A retained message makes showRebirth() false, so showClearRetained() adds just the live
    // state to this test.
    if (!_viewModel || !canClearRetained() || !showClearRetained()) return;
    try {
        _viewModel->selectedTopic().clearRetainedTopic();
    } catch (const VlmServiceException& e) {
        writeDiagnostic(QStringLiteral("Clearing the retained message of %1 not sent: %2").arg(_message->topic, e.message()));
    }
}

void MessageDetailPresenter::toggleMark() {
    if (!_viewModel || !_message) return;
    if (isMarked()) _viewModel->clearMark();
    else _viewModel->markForCompare();
}

CompareMessagesModel* MessageDetailPresenter::createCompareModel() {
    if (!canCompare()) return nullptr;
    // Decodes one side of the comparison at the time of the call, so both sides follow the way
    // their topics are read now.
    const auto compared = [this](const ReceivedMqttMessagePtr& message) {
        return ComparedMessage{message, _viewModel->decoding().comparableOf(message),
                               _viewModel->getTopicColor(message->topic)};
    };
    // Deleted later rather than at once, since bindings of an earlier dialog may still read the
    // old model during this call.
    if (_compareModel) _compareModel->deleteLater();
    _compareModel = new CompareMessagesModel(compared(_viewModel->compareMessage()), compared(_message), this);
    // Keeps the QML engine's garbage collector from taking the object that this presenter owns and
    // may still hold.
    QQmlEngine::setObjectOwnership(_compareModel, QQmlEngine::CppOwnership);
    return _compareModel;
}

// The notification that follows runs _refresh() without a message, which also ends the map state.
void MessageDetailPresenter::close() {
    if (_viewModel) _viewModel->setSelectedMessage(nullptr);
}

void MessageDetailPresenter::copyTopic() const {
    if (!_message) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(_message->topic);
}

// Has an effect, so one call belongs to one decision. With messages A, A, B shown in turn the
// results are false, false, true: the first map already starts at A, the second call finds nothing
// new, and B moves the map.
bool MessageDetailPresenter::takeMapRecentre() {
    if (!_message) return false;
    // The weak pointer does not keep a dropped message alive. Once expired it locks to null, which
    // differs from the shown message and so counts as another one.
    if (_mapCentred && _mapCentredOn.lock() == _message) return false;
    // Read before it is overwritten: the result tells whether a map had been centred before this
    // call.
    const bool earlier = _mapCentred;
    _mapCentredOn = _message;
    _mapCentred = true;
    return earlier;
}
