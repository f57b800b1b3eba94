/*
 * Turns the selected message and its topic's settings into texts, an image source and a JSON tree
 * that a view can bind to. refresh() gathers the inputs into a key and calls rebuild() only if
 * that key changed; rebuild() clears the old content, decodes the payload, lets chooseView() pick
 * one view and fills that view's fields. refreshStats() has to run after that, because it reads
 * the view just chosen. The user's choices are written to the view model, not to the fields here,
 * and show up once its notification leads back into refresh().
 */
#include "app/message_viewer/widgets/payload_section_presenter.h"

#include "app/common/utils/json_diff.h"
#include "app/common/utils/payload_decoding.h"
#include "app/common/utils/payload_utils.h"
#include "app/messages/topic_stats.h"
#include "app/protocol/protocol_profile.h"
#include "app/widgets/payload_diff_model.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

QString translated(const QString& key, const QStringList& arguments = {}) { return VlmTranslator::instance().tr(key, arguments); }

// The drop-down labels and the header chip both take their key from here, so a decoder reads the
// same in both places.
QString decoderKey(PayloadDecoder decoder) {
    return QStringLiteral("payloaddecoder.") + kPayloadDecoderNames.name(decoder);
}

// False for a missing value too, so callers need no check of their own.
bool isStructured(const std::optional<ordered_json>& value) { return value && value->is_structured(); }

// Whether JSON can hold the value: no NaN or infinity anywhere in it.
bool encodable(const ordered_json& value) {
    // Integers, strings, booleans and null fall through to true; a float inside nested arrays or
    // objects is found by the recursion below.
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& child : value)
            if (!encodable(child)) return false;
    }
    return true;
}

// The value as JSON indented by two blanks; a value that JSON cannot hold
// (NaN, infinity, text that is no UTF-8) in its compact text form instead,
// which writes those as words and replaces what is no UTF-8.
QString indentedJson(const ordered_json& value) {
    // dump() would not fail on NaN or infinity but write them as null, so they have to be caught
    // beforehand.
    if (!encodable(value)) return JsonDiff::compact(value);
    try {
        return QString::fromStdString(value.dump(2));
    } catch (const ordered_json::exception&) {
        // dump() throws on strings that are not valid UTF-8, which encodable() does not look at.
        return JsonDiff::compact(value);
    }
}

}  // namespace

// The tree model is a child of the presenter and is deleted with it. It stays the same object for
// the presenter's lifetime, so its property can be constant; only its value changes.
PayloadSectionPresenter::PayloadSectionPresenter(QObject* parent)
    : QObject(parent), _jsonModel(new JsonTreeModel(this)) {}

PayloadSectionPresenter::~PayloadSectionPresenter() = default;

bool PayloadSectionPresenter::isAutoLike(PayloadDecoder decoder) {
    return decoder == PayloadDecoder::automatic || decoder == PayloadDecoder::base64 || decoder == PayloadDecoder::gzip;
}

// The first rule that matches wins. The changes switch beats even a decoding error, and an error
// beats detection, so Base64 that fails to decode ends as DecodeError, while Base64 that decodes
// to a PNG goes on to ImageView.
PayloadSectionPresenter::PayloadView PayloadSectionPresenter::chooseView(const ViewFacts& facts) {
    if (facts.showChanges) return PayloadView::Changes;
    if (facts.interpreted) return PayloadView::Interpreted;
    if (facts.decodeError) return PayloadView::DecodeError;
    if (isAutoLike(facts.decoder)) {
        switch (facts.detected) {
            // Bytes classified as text that are not valid UTF-8 would show as replacement
            // characters, so they go to the hex view.
            case PayloadType::Text: return facts.utf8 ? PayloadView::TextView : PayloadView::HexView;
            case PayloadType::Number: return PayloadView::NumberView;
            case PayloadType::Json: return PayloadView::JsonView;
            case PayloadType::Image: return PayloadView::ImageView;
            case PayloadType::GnssCoordinates: return PayloadView::MapView;
        }
    }
    if (facts.decoder == PayloadDecoder::hex) return PayloadView::HexView;
    if (facts.decoder == PayloadDecoder::text) return PayloadView::TextView;
    // Reached by decoders that yield a value rather than bytes to classify: a map or array gets
    // the tree, a lone number or string is shown as text.
    return facts.structuredValue ? PayloadView::JsonView : PayloadView::TextView;
}

// Prints the value in scientific form first to learn its exponent, then picks the number of
// decimals from it. 1234.5 gives exponent 3, hence 6 decimals and "1234.500000"; 0.001234 gives
// -3, hence 12 decimals and "0.001234000000".
QString PayloadSectionPresenter::formatSignificant(std::optional<double> value) {
    if (!value) return {};
    const double v = *value;
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    constexpr int kDigits = 10;
    // The decimal exponent after rounding to ten digits ("9.9999999999"
    // rounds up to 10.00000000).
    char buffer[64];
    // One digit before the point and nine after it make the ten. Taking the exponent from this
    // text rather than from a logarithm means that rounding is already included, and zero simply
    // yields exponent 0.
    std::snprintf(buffer, sizeof buffer, "%.*e", kDigits - 1, v);
    const char* e = std::strchr(buffer, 'e');
    const int exponent = e ? std::atoi(e + 1) : 0;
    if (exponent < -6 || exponent >= kDigits) {
        // "1.234500000e+12", "-5.000000000e-7"
        QString text = QString::fromLatin1(buffer, int(e - buffer));
        // printf pads the exponent to two digits, so "e-07" is rebuilt here as "e-7".
        text += QStringLiteral("e") + (exponent < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
                QString::number(std::abs(exponent));
        return text;
    }
    // The exponent lies between -6 and 9 here, so the decimals range from 15 down to 0 and the
    // result fits the buffer easily.
    std::snprintf(buffer, sizeof buffer, "%.*f", kDigits - 1 - exponent, v);
    return QString::fromLatin1(buffer);
}

// Null is accepted: refresh() then empties the section. The explicit refresh() at the end is
// needed because a newly set view model need not notify by itself.
void PayloadSectionPresenter::setViewModel(MessageViewerViewmodel* viewModel) {
    if (_viewModel == viewModel) return;
    _viewModel = viewModel;
    _listener.listen(viewModel, this, &PayloadSectionPresenter::refresh);
    Q_EMIT viewModelChanged();
    refresh();
}

QStringList PayloadSectionPresenter::decoderLabels() const {
    QStringList labels;
    // The labels follow the table's order. chooseDecoder() indexes the same table, while
    // decoderIndex() returns the enum's number, so the table has to list the decoders in enum
    // order for the drop-down to mark the right one.
    for (const auto& entry : kPayloadDecoderNames.entries()) labels << translated(decoderKey(entry.first));
    return labels;
}

void PayloadSectionPresenter::refresh() {
    MessageViewerViewmodel* vm = _viewModel;
    const ReceivedMqttMessagePtr message = vm && !vm->disposed() ? vm->selectedMessage() : nullptr;
    if (!message) {
        // Clears and notifies once when the selection goes away; further refreshes without a
        // message do nothing. Dropping the key makes the same message build again when it is
        // selected later.
        if (_key || _message) {
            _key.reset();
            clearContent();
            _jsonModel->clear();
            Q_EMIT contentChanged();
            // With no message left this blanks the figures, which clearContent() does not touch.
            refreshStats();
        }
        return;
    }
    ContentKey key;
    key.message = message.get();
    key.decoder = vm->decoding().decoderOf(message->topic);
    key.raw = vm->decoding().isRaw(message->topic);
    key.showChanges = vm->showChanges();
    // Looked up only while changes are shown; otherwise it stays null and cannot cause a rebuild.
    const ReceivedMqttMessagePtr previous = key.showChanges ? vm->selectedTopic().previousOfSelected() : nullptr;
    key.previous = previous.get();
    const auto interpretation = vm->decoding().interpret(message);
    const auto anyway = vm->decoding().interpretAnyway(message);
    // The key compares objects by address, not by content. The presenter holds on to the message,
    // the previous message and the interpretation, so none of their addresses can be reused by a
    // new object while the key refers to them.
    key.interpretation = interpretation.get();
    key.anyway = anyway.get();
    if (!_key || !(*_key == key)) {
        _key = key;
        // These two are set ahead of rebuild(), which reads them from the members instead of
        // taking them as arguments.
        _previous = previous;
        _interpretation = interpretation;
        rebuild(message);
        Q_EMIT contentChanged();
    }
    // Runs even when the key is unchanged, since new messages on the topic can move the figures
    // while the selection stays put.
    refreshStats();
}

// Puts the content fields back to their defaults, so rebuild() needs to set only what the chosen
// view uses. The key, the topic figures and the JSON tree are left alone and are the callers'
// task.
void PayloadSectionPresenter::clearContent() {
    _message.reset();
    _previous.reset();
    _interpretation.reset();
    _showsInterpretationSwitch = false;
    _interpretedLabel.clear();
    _raw = false;
    _chipText.clear();
    _showsDecoderChoice = true;
    _decoder = PayloadDecoder::automatic;
    _showChanges = false;
    _copyVisible = true;
    _view = PayloadView::NoPayload;
    _text.clear();
    _errorText.clear();
    _hexText.clear();
    _hexTruncatedText.clear();
    _textTruncatedText.clear();
    _imageBytes.clear();
    _imageSource.clear();
    _interpretationSummary.clear();
    _changesText.clear();
    _diffOld.clear();
    _diffNew.clear();
    _copyText.clear();
}

// Fills header, view and copy text in that order. The copy text does not follow the view: it is
// the received payload after a decoding error, a hex dump for the hex decoder or binary data,
// indented JSON for a MessagePack or CBOR value, and the decoded bytes as text otherwise, even
// while changes or an interpretation are shown.
void PayloadSectionPresenter::rebuild(const ReceivedMqttMessagePtr& message) {
    MessageViewerViewmodel& vm = *_viewModel;
    // clearContent() resets both members, so they are carried across it in local copies.
    const ReceivedMqttMessagePtr keepPrevious = _previous;
    const auto keepInterpretation = _interpretation;
    clearContent();
    _message = message;
    _previous = keepPrevious;
    _interpretation = keepInterpretation;

    const QString& topic = message->topic;
    const PayloadDecoder d = vm.decoding().decoderOf(topic);
    const std::shared_ptr<const DecodedPayload> p = vm.decoding().decode(message);
    const auto anyway = vm.decoding().interpretAnyway(message);
    _decoder = d;
    _raw = vm.decoding().isRaw(topic);
    _showChanges = vm.showChanges();

    const bool autoLike = isAutoLike(d);
    // A reference into either the decoded result or the message, both of which stay alive until
    // the end of this method.
    const QByteArray& examined =
        d == PayloadDecoder::base64 || d == PayloadDecoder::gzip ? p->bytes : message->payload;
    const PayloadType detected = PayloadUtils::detectPayloadType(examined);
    const bool utf8 = PayloadDecoding::isUtf8(examined);
    // Feeds the chip and the copy text, and matches the case in which chooseView() turns detected
    // text into a hex view.
    const bool nonText = autoLike && detected == PayloadType::Text && !utf8;
    const bool image = autoLike && detected == PayloadType::Image;
    const QString payloadText = PayloadUtils::safePayloadToString(examined);

    // Header
    if (anyway) {
        // Depends on anyway, not on the interpretation in use, so the switch remains visible on
        // its raw side and the user can get back.
        _showsInterpretationSwitch = true;
        const auto match = vm.decoding().protocolOf(topic);
        const QString name = match && match->profile ? match->profile->name() : QString();
        _interpretedLabel = anyway->version.isEmpty() ? name : name + QLatin1Char(' ') + anyway->version;
    } else if (nonText) {
        _chipText = translated(QStringLiteral("messagedetailview.binary.label"));
    } else if (autoLike) {
        _chipText = kPayloadTypeNames.name(detected);
    } else {
        _chipText = translated(decoderKey(d));
    }
    _showsDecoderChoice = _interpretation == nullptr;
    _copyVisible = !image;

    // View
    ViewFacts facts;
    facts.showChanges = _showChanges;
    facts.interpreted = _interpretation != nullptr;
    facts.decodeError = p->error.has_value();
    facts.decoder = d;
    facts.detected = detected;
    facts.utf8 = utf8;
    facts.structuredValue = isStructured(p->json);
    _view = chooseView(facts);
    switch (_view) {
        case PayloadView::NoPayload:
            break;
        case PayloadView::Changes:
            buildChanges(vm);
            break;
        case PayloadView::Interpreted:
            _interpretationSummary = _interpretation->summary;
            break;
        case PayloadView::DecodeError:
            _errorText = translated(QStringLiteral("messagedetailview.decodeerror.label"), {*p->error});
            break;
        case PayloadView::TextView:
            // Detected text is shown as examined. For value decoders a string appears without JSON
            // quotes, another value such as 5 in compact JSON, and bytes without a value as plain
            // text.
            if (autoLike)
                _text = payloadText;
            else if (d == PayloadDecoder::text)
                _text = PayloadUtils::safePayloadToString(p->bytes);
            else if (p->json && p->json->is_string())
                _text = QString::fromStdString(p->json->get_ref<const std::string&>());
            else if (p->json)
                _text = JsonDiff::compact(*p->json);
            else
                _text = PayloadUtils::safePayloadToString(p->bytes);
            break;
        case PayloadView::NumberView:
        case PayloadView::MapView:
            _text = payloadText;
            break;
        case PayloadView::JsonView:
            if (autoLike) {
                // The decoder's value is reused only if it was made from the very bytes that were
                // classified; otherwise the text is parsed here.
                if (p->json && p->json->is_structured() && examined == p->bytes) {
                    showJson(*p->json);
                } else {
                    // Detection found an object here, so this parses.
                    try {
                        showJson(ordered_json::parse(payloadText.toStdString()));
                    } catch (const ordered_json::exception&) {
                        // Changing the view here, before the checks after the switch, lets this
                        // text be shortened and the old tree be cleared like for any other text
                        // view.
                        _view = PayloadView::TextView;
                        _text = payloadText;
                    }
                }
            } else {
                // p->json is set here: for these decoders chooseView() picks the tree only when
                // the value is an object or array.
                showJson(*p->json);
            }
            break;
        case PayloadView::ImageView:
            _imageBytes = examined;
            // A data URL carries the image within the property, so no file or image provider is
            // needed. Image bytes without the PNG signature are labelled JPEG.
            _imageSource = QUrl(QStringLiteral("data:") +
                                (examined.startsWith("\x89PNG") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg")) +
                                QStringLiteral(";base64,") + QString::fromLatin1(examined.toBase64()));
            break;
        case PayloadView::HexView:
            showHex(p->bytes);
            break;
    }
    // Placed after the switch so that it covers each way into the text view. A text of 70000
    // UTF-16 units keeps 65536 and reports 4464 as hidden.
    if (_view == PayloadView::TextView && _text.size() > kMaxShownTextLength) {
        qsizetype shown = kMaxShownTextLength;
        // Cutting between the two halves of a surrogate pair would leave a broken character at the
        // end, so the cut moves back by one and the hidden count grows by one.
        if (_text.at(shown - 1).isHighSurrogate()) --shown;
        const qsizetype hidden = _text.size() - shown;
        _textTruncatedText = VlmTranslator::instance().plural(QStringLiteral("messagedetailview.texttruncated.label"),
                                                              double(hidden), QStringList{QString::number(hidden)});
        _text.truncate(shown);
    }

    // The tree of an earlier message goes, unless a new one took its place.
    if (_view != PayloadView::JsonView && _jsonModel->rowCount() > 0) _jsonModel->clear();

    // Copy text
    if (p->error)
        _copyText = PayloadUtils::safePayloadToString(message->payload);
    else if (d == PayloadDecoder::hex || nonText)
        _copyText = PayloadDecoding::hexDump(p->bytes);
    else if (d != PayloadDecoder::messagePack && d != PayloadDecoder::cbor)
        _copyText = PayloadUtils::safePayloadToString(p->bytes);
    else if (p->json)
        _copyText = indentedJson(*p->json);
    else
        _copyText = PayloadUtils::safePayloadToString(p->bytes);
}

void PayloadSectionPresenter::showHex(const QByteArray& bytes) {
    _hexText = PayloadDecoding::hexDump(bytes, kHexBytesPerLine);
    // For shorter payloads the note keeps the empty text that clearContent() gave it.
    if (bytes.size() > PayloadDecoding::kMaxHexDumpBytes) {
        const qsizetype hidden = bytes.size() - PayloadDecoding::kMaxHexDumpBytes;
        _hexTruncatedText = VlmTranslator::instance().plural(QStringLiteral("messagedetailview.hextruncated.label"),
                                                             double(hidden), QStringList{QString::number(hidden)});
    }
}

// Taken by value: the shared decoded result is copied, while a freshly parsed one is moved
// straight into the model.
void PayloadSectionPresenter::showJson(ordered_json value) { _jsonModel->setValue(std::move(value)); }

// Needs _message and _previous in place, which rebuild() restores before calling it.
void PayloadSectionPresenter::buildChanges(MessageViewerViewmodel& vm) {
    if (!_previous) {
        // The two diff values stay invalid here, as there is nothing to compare with.
        _changesText = translated(QStringLiteral("messagedetailview.changes.first"));
        return;
    }
    const ordered_json a = vm.decoding().comparableOf(_previous);
    const ordered_json b = vm.decoding().comparableOf(_message);
    const QString earlier = TopicStats::formatDuration(
        TopicStats::Duration(_message->receivedOn.microsecondsSince(_previous->receivedOn)));
    // If either side is a plain value there are no members to walk, so the two are compared as a
    // whole and the text says just whether they differ. Two objects or arrays get a count of their
    // changes instead.
    if (!a.is_structured() || !b.is_structured()) {
        _changesText = translated(JsonDiff::equal(a, b) ? QStringLiteral("messagedetailview.changes.none")
                                                : QStringLiteral("messagedetailview.changes.text"),
                          {earlier});
    } else {
        const auto changes = JsonDiff::compare(a, b);
        if (changes.empty())
            _changesText = translated(QStringLiteral("messagedetailview.changes.none"), {earlier});
        else
            _changesText = VlmTranslator::instance().plural(QStringLiteral("messagedetailview.changes.summary"),
                                                            double(changes.size()),
                                                            QVariantMap{{QStringLiteral("earlier"), earlier}});
    }
    // Set for equal values as well, so whoever displays them can still show the unchanged payload.
    _diffOld = QVariant::fromValue(a);
    _diffNew = QVariant::fromValue(b);
}

// The texts start out empty, so leaving the number or map view clears its figures without a
// separate step.
void PayloadSectionPresenter::refreshStats() {
    QString minText, maxText, avgText;
    QStringList earlier;
    MessageViewerViewmodel* vm = _viewModel;
    if (vm && _message && _view == PayloadView::NumberView) {
        minText = formatSignificant(vm->selectedTopic().getMinValue());
        maxText = formatSignificant(vm->selectedTopic().getMaxValue());
        avgText = formatSignificant(vm->selectedTopic().getAvgValue());
    }
    if (vm && _message && _view == PayloadView::MapView) earlier = vm->selectedTopic().getValues();
    // Refreshes can be frequent on a live topic; without this comparison each one would make the
    // bindings update for the same figures.
    if (minText == _minText && maxText == _maxText && avgText == _avgText && earlier == _earlierPayloads) return;
    _minText = minText;
    _maxText = maxText;
    _avgText = avgText;
    _earlierPayloads = earlier;
    Q_EMIT statsChanged();
}

void PayloadSectionPresenter::chooseDecoder(int index) {
    // The index comes from the user interface and may be -1 for no choice, so it is checked
    // against the table before use.
    if (!_viewModel || !_message || index < 0 || index >= int(kPayloadDecoderNames.entries().size())) return;
    _viewModel->decoding().setDecoder(_message->topic, kPayloadDecoderNames.entries()[std::size_t(index)].first);
}

void PayloadSectionPresenter::setRaw(bool raw) {
    if (_viewModel && _message) _viewModel->decoding().setRaw(_message->topic, raw);
}

void PayloadSectionPresenter::toggleShowChanges() {
    if (_viewModel) _viewModel->setShowChanges(!_viewModel->showChanges());
}

void PayloadSectionPresenter::setLineHeight(QQuickTextDocument* document, qreal factor) {
    if (!document || !document->textDocument()) return;
    QTextDocument* text = document->textDocument();
    // Changing the format changes the document: only when it differs.
    const qreal percent = factor * 100;
    bool same = true;
    for (QTextBlock block = text->begin(); block.isValid() && same; block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // A factor of 1.0 is also met by the default single height, so an untouched document is
        // not rewritten. Other factors need the proportional type with the same percentage, 150
        // for 1.5; the loop ends at the first block that differs.
        same = factor == 1.0 ? format.lineHeightType() == QTextBlockFormat::SingleHeight ||
                                   (format.lineHeightType() == QTextBlockFormat::ProportionalHeight &&
                                    qFuzzyCompare(format.lineHeight(), percent))
                             : format.lineHeightType() == QTextBlockFormat::ProportionalHeight &&
                                   qFuzzyCompare(format.lineHeight(), percent);
    }
    if (same) return;
    QTextCursor cursor(text);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(factor * 100, QTextBlockFormat::ProportionalHeight);
    // Merging sets just the line height and keeps the blocks' other properties, such as alignment
    // and margins.
    cursor.mergeBlockFormat(format);
}

// Borrowed from the diff model so that payloads and their differences appear in the same font.
QFont PayloadSectionPresenter::payloadFont() { return PayloadDiffModel::payloadFont(); }

void PayloadSectionPresenter::copyPayload() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(_copyText);
}
