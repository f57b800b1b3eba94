/*
 * Translates playback options into a form and back. The constructor writes the options into
 * controls, with times as text through _text, and _current reads them back through _micros. The
 * estimate, the remap preview and save share _current, but save alone checks validity first, so
 * _current must also cope with a form that has errors. The topics have no control and are carried
 * over from the options given at the start. The connections are collected in one list, which
 * dispose or the destructor cuts.
 */
#include "app/recorder/widgets/playback_options_viewmodel.h"

#include "app/common/utils/duration_parser.h"
#include "app/recorder/engine/recording_player.h"
#include "app/recorder/widgets/recorder_format.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/service/vlm_translator.h"

namespace {

const QList<double> kSpeeds{0.1, 0.25, 0.5, 1, 2, 5, 10, 100};

QVariantMap optionError(const QString& name) { return QVariantMap{{name, true}}; }

QString controlText(const QVariant& value) { return value.isValid() && !value.isNull() ? value.toString() : QString(); }

// An empty offset is allowed and means no limit. The test asks whether a value was read, not
// whether it is above zero, so an offset of 0 passes.
Validator offset() {
    return [](const AbstractControl& c) {
        const QString text = controlText(c.value()).trimmed();
        if (text.isEmpty() || PlaybackOptionsViewmodel::_micros(text)) return QVariantMap();
        return optionError("duration");
    };
}

// In MQTT "+" and "#" are wildcards for subscriptions and are not allowed in a topic that is
// published to.
Validator topicPart() {
    return [](const AbstractControl& c) {
        const QString text = controlText(c.value());
        return text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('#')) ? optionError("wildcard") : QVariantMap();
    };
}

template <typename E, std::size_t N>
E enumValueOf(const EnumNames<E, N>& names, const QVariant& value, E fallback) {
    // An empty or unknown name gives the fallback, so a caller gets a usable value in any case.
    return names.fromName(controlText(value)).value_or(fallback);
}

}  // namespace

PlaybackOptionsViewmodel::PlaybackOptionsViewmodel(RecordingInfo recording, PlaybackOptions options, bool offerMaxSpeed,
                                                   double rateBudget, QObject* parent)
    : VlmChangeNotifier(parent),
      _recording(std::move(recording)),
      _options(std::move(options)),
      _rateBudget(rateBudget),
      _offerMaxSpeed(offerMaxSpeed) {
    auto* form = new FormGroup(this);
    // Speed 0 stands for the maximum, which speeds() lists only when it is offered. Otherwise the
    // form starts at 1, a value that is in the list.
    const double speed = _options.speed == 0 && !offerMaxSpeed ? 1.0 : _options.speed;
    form->addControl("speed", new FormControl(speed));
    form->addControl("loop", new FormControl(_options.loop));
    auto* from = form->addControl("from", new FormControl(_text(_options.rangeStartMicros), {offset()}));
    auto* to = form->addControl("to", new FormControl(_text(_options.rangeEndMicros)));
    form->addControl("gaps", new FormControl(_text(_options.compressGapsOverMicros), {offset()}));
    for (auto* c : {from, to, form->control("gaps")}) {
        c->setValidationMessage("duration", "playbackoptions.duration.error");
    }
    // The range is checked on "to": a start that reads and is not before an
    // end that reads is an error of the end.
    to->setValidators({offset(), [from](const AbstractControl& c) {
                           const auto start = _micros(controlText(from->value()));
                           const auto end = _micros(controlText(c.value()));
                           return start && end && *start >= *end ? optionError("range") : QVariantMap();
                       }});
    to->setValidationMessage("range", "playbackoptions.range.error");
    // The end's validity depends on the start, so a changed start has to check the end again;
    // otherwise a range error would stay after the start was corrected.
    _subscriptions << connect(from, &AbstractControl::valueChanged, to, [to] { to->updateValueAndValidity(); });
    _remaps = new FormArray();
    for (const auto& remap : _options.remaps) _remaps->append(_remapGroup(remap.from, remap.to));
    form->addControl("remaps", _remaps);
    form->addControl("snapshot", new FormControl(kRetainedSnapshotModeNames.name(_options.snapshot)));
    form->addControl("retain", new FormControl(kRetainOverrideNames.name(_options.retain)));
    // -1 stands for no override, because the control needs a value for that choice; _current turns
    // it back into an unset level.
    form->addControl("qos", new FormControl(_options.qos ? int(*_options.qos) : -1));
    form->addControl("properties", new FormControl(_options.republishProperties));
    _form = form;
    // Connected last, so that filling the form does not notify listeners during construction.
    _subscriptions << connect(_form, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
}

PlaybackOptionsViewmodel::~PlaybackOptionsViewmodel() {
    // Covers an object destroyed without dispose; after dispose the list is empty.
    for (const auto& c : _subscriptions) disconnect(c);
}

// Every row gets the same two control names, which remapControl and _current rely on.
FormGroup* PlaybackOptionsViewmodel::_remapGroup(const QString& from, const QString& to) {
    auto* group = new FormGroup();
    for (const auto& [name, text] : {std::pair{QStringLiteral("remapFrom"), from}, std::pair{QStringLiteral("remapTo"), to}}) {
        auto* c = new FormControl(text, {topicPart()});
        c->setValidationMessage("wildcard", "playbackoptions.remap.wildcard.error");
        group->addControl(name, c);
    }
    return group;
}

AbstractControl* PlaybackOptionsViewmodel::remapControl(int row, const QString& name) const {
    if (row < 0 || row >= _remaps->length()) return nullptr;
    // The cast holds as long as the rows of _remaps come from _remapGroup. A row out of range has
    // already returned null.
    return static_cast<FormGroup*>(_remaps->at(row))->control(name);
}

QVariantList PlaybackOptionsViewmodel::speeds() const {
    QVariantList out;
    for (double s : kSpeeds) out.append(s);
    if (_offerMaxSpeed) out.append(0.0);
    return out;
}

QStringList PlaybackOptionsViewmodel::speedLabels() const {
    QStringList out;
    // Built from speeds(), so a label and its speed share the same index.
    for (const QVariant& s : speeds()) out.append(RecorderFormat::speed(s.toDouble()));
    return out;
}

void PlaybackOptionsViewmodel::addRemap() {
    _remaps->append(_remapGroup(QString(), QString()));
    notifyListeners();
}

void PlaybackOptionsViewmodel::removeRemap(int index) {
    if (index < 0 || index >= _remaps->length()) return;
    _remaps->removeAt(index);
    notifyListeners();
}

// Parts that are zero are left out: 3723 seconds give "1h2m3s", 90 give "1m30s" and 3600 give
// "1h".
QString PlaybackOptionsViewmodel::_text(std::optional<qint64> micros) {
    if (!micros) return QString();
    const qint64 seconds = *micros / 1'000'000;
    QString out;
    if (seconds >= 3600) out += QString::number(seconds / 3600) + QLatin1Char('h');
    if (seconds / 60 % 60 != 0) out += QString::number(seconds / 60 % 60) + QLatin1Char('m');
    // The second test makes a time of 0 read "0s". An empty text would be read back by _micros as
    // no value.
    if (seconds % 60 != 0 || *micros < 1'000'000) out += QString::number(seconds % 60) + QLatin1Char('s');
    return out;
}

// Empty and unreadable texts both give no value, which is why offset() tests for empty text first.
std::optional<qint64> PlaybackOptionsViewmodel::_micros(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    try {
        return DurationParser::parse(t).count();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

PlaybackOptions PlaybackOptionsViewmodel::_current() const {
    PlaybackOptions options;
    options.topics = _options.topics;
    const QVariant speed = _form->control("speed")->value();
    options.speed = speed.isValid() && !speed.isNull() ? speed.toDouble() : 1.0;
    const QVariant loop = _form->control("loop")->value();
    options.loop = loop.isValid() && !loop.isNull() && loop.toBool();
    options.rangeStartMicros = _micros(controlText(_form->control("from")->value()));
    options.rangeEndMicros = _micros(controlText(_form->control("to")->value()));
    options.compressGapsOverMicros = _micros(controlText(_form->control("gaps")->value()));
    for (int i = 0; i < _remaps->length(); ++i) {
        TopicRemap remap;
        remap.from = controlText(remapControl(i, "remapFrom")->value());
        remap.to = controlText(remapControl(i, "remapTo")->value());
        // A row without a source topic is skipped, so a freshly added row changes nothing yet. An
        // empty target is passed on as it is.
        if (!remap.from.isEmpty()) options.remaps.append(remap);
    }
    options.snapshot = enumValueOf(kRetainedSnapshotModeNames, _form->control("snapshot")->value(), RetainedSnapshotMode::publish);
    options.retain = enumValueOf(kRetainOverrideNames, _form->control("retain")->value(), RetainOverride::asRecorded);
    const QVariant qos = _form->control("qos")->value();
    const int level = qos.isValid() && !qos.isNull() ? qos.toInt() : -1;
    // Levels outside 0 to 2, among them the -1 for no override, leave the option unset.
    if (level >= 0 && level <= 2) options.qos = MqttQos(level);
    const QVariant properties = _form->control("properties")->value();
    // A missing value counts as true here, while a missing loop value above counts as false.
    options.republishProperties = !properties.isValid() || properties.isNull() || properties.toBool();
    return options;
}

std::pair<double, double> PlaybackOptionsViewmodel::estimate() const {
    return RecordingPlayer::estimate(_recording, _current(), _rateBudget);
}

QString PlaybackOptionsViewmodel::estimateText() const {
    const auto [peak, average] = estimate();
    // The estimate comes as peak and average, but the text takes the average first; swapping the
    // arguments would exchange the two numbers.
    return VlmTranslator::instance().tr(QStringLiteral("playbackoptions.estimate.label"),
                                        QStringList{RecorderFormat::rate(average), RecorderFormat::rate(peak)});
}

std::optional<std::pair<QString, QString>> PlaybackOptionsViewmodel::remapPreview() const {
    const PlaybackOptions options = _current();
    for (const auto& topic : _recording.footer.topics) {
        // The first topic in the footer's order that the current options play serves as the
        // example; if none is played there is no preview.
        if (options.plays(topic)) return std::pair{topic, options.remap(topic)};
    }
    return std::nullopt;
}

QString PlaybackOptionsViewmodel::remapPreviewText() const {
    const auto preview = remapPreview();
    return preview ? preview->first + QStringLiteral(" → ") + preview->second : QString();
}

std::optional<PlaybackOptions> PlaybackOptionsViewmodel::save() {
    _form->markAllAsTouched();
    if (_form->invalid()) {
        // The notice lets the view show the errors of the controls just marked as touched. A valid
        // form returns its options without one.
        notifyListeners();
        return std::nullopt;
    }
    return _current();
}

QString PlaybackOptionsViewmodel::saveJson() {
    const auto options = save();
    // An empty text tells the caller that the form was not valid.
    return options ? QString::fromStdString(options->toJson().dump()) : QString();
}

void PlaybackOptionsViewmodel::dispose() {
    // The links are cut before the base is disposed, so that no change of the form notifies
    // afterwards.
    for (const auto& c : _subscriptions) disconnect(c);
    _subscriptions.clear();
    VlmChangeNotifier::dispose();
}
