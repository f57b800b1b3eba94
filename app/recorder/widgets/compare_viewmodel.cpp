/*
 * Drives one screen's comparison of a recording A with a chosen recording B. show() sets A and its
 * range and refills the candidates for B; compare() validates the form, freezes its options, runs
 * a RecordingComparer and stores either a result or an error. The getters below turn that stored
 * state into translated texts and maps, and notifyListeners() makes the screen read them again.
 * Both coroutines can outlive the object, so each keeps its own copy of the shared _alive flag and
 * tests it before touching a member after a wait.
 */
#include "app/recorder/widgets/compare_viewmodel.h"

#include "app/common/utils/json_path.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/tools/recording_comparer.h"
#include "app/recorder/widgets/recorder_format.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_service_exception.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <chrono>

namespace {

// The names under which the controls sit in the form. firstInvalid() hands them out to its caller,
// so a changed text is visible outside this code.
const QString kRecording = QStringLiteral("recording");
const QString kCounts = QStringLiteral("counts");
const QString kPayloads = QStringLiteral("payloads");
const QString kTiming = QStringLiteral("timing");
const QString kCountTolerance = QStringLiteral("countTolerance");
const QString kNumberTolerance = QStringLiteral("numberTolerance");
const QString kTimingTolerance = QStringLiteral("timingTolerance");
const QString kIgnore = QStringLiteral("ignore");
const QString kRemaps = QStringLiteral("remaps");
const QString kRange = QStringLiteral("range");

// A typed number: required, a number, not below 0.
FormControl* compareToleranceControl(double initial) {
    auto* control = new FormControl(initial, {Validators::required(),
                                              Validators::predicate(QStringLiteral("number"),
                                                                    [](const QVariant& v) {
                                                                        // Returning true from the predicate means an error.
                                                                        // An empty value passes here, so that only the
                                                                        // required check reports it.
                                                                        if (Validators::isEmptyValue(v)) return false;
                                                                        bool ok = false;
                                                                        v.toString().trimmed().toDouble(&ok);
                                                                        return !ok;
                                                                    }),
                                              Validators::min(0)});
    control->setValidationMessage(QStringLiteral("min"), QStringLiteral("recorddialog.value.toosmall.error"));
    control->setValidationMessage(QStringLiteral("number"), QStringLiteral("recorddialog.value.number.error"));
    return control;
}

// An unset flag counts as ticked, so a control without a value leaves its check switched on.
bool compareFlag(const FormGroup& form, const QString& name) {
    const QVariant v = form.control(name)->value();
    return v.isValid() && !v.isNull() ? v.toBool() : true;
}

// Text that is no number gives 0, not an error. compare() gets here only with a valid form, but a
// direct call of optionsFromForm() may not.
double compareNumber(const FormGroup& form, const QString& name) {
    return form.control(name)->value().toString().trimmed().toDouble();
}

// Prefers the message that the two service error types carry over the plain what() text, which
// serves as the fallback for other exceptions.
QString compareErrorOf(const std::exception& e) {
    if (const auto* vlm = dynamic_cast<const VlmError*>(&e)) return vlm->message();
    if (const auto* service = dynamic_cast<const VlmServiceException*>(&e)) return service->message();
    return QString::fromUtf8(e.what());
}

// A number and its unit stay on one line when a narrow column wraps the
// cell: it breaks only between A and B.
QString compareIntervalText(const std::optional<qint64>& micros) {
    // The no-break space U+00A0 takes the place of each plain space in the duration. A missing
    // interval shows as a dash, which keeps it apart from an interval of 0.
    return micros ? RecorderFormat::duration(std::chrono::microseconds(*micros)).replace(QLatin1Char(' '), QChar(0x00A0))
                  : QStringLiteral("–");
}

}  // namespace

CompareViewmodel::CompareViewmodel(RecordingLibrary* library, QObject* parent)
    : VlmChangeNotifier(parent),
      _library(library ? library : &ServiceRegistry::instance().get<RecordingLibrary>()),
      _form(new FormGroup(this)) {
    // Starts without a value, so the form is invalid and compare() refuses to run until a B is
    // chosen.
    auto* recording = new FormControl(QVariant(), {Validators::required()});
    recording->setValidationMessage(QStringLiteral("required"), QStringLiteral("compare.norecording.error"));
    _form->addControl(kRecording, recording);
    _form->addControl(kCounts, new FormControl(true));
    _form->addControl(kPayloads, new FormControl(true));
    _form->addControl(kTiming, new FormControl(true));
    _form->addControl(kCountTolerance, compareToleranceControl(0));
    _form->addControl(kNumberTolerance, compareToleranceControl(0));
    _form->addControl(kTimingTolerance, compareToleranceControl(10));
    // One unreadable piece makes the whole field invalid. An empty field has no pieces and is
    // valid, which means that nothing is ignored.
    auto* ignore = new FormControl(QString(), {Validators::predicate(QStringLiteral("jsonpath"), [](const QVariant& v) {
        for (const QString& piece : _paths(v)) {
            if (!JsonPath::tryParse(piece)) return true;
        }
        return false;
    })});
    ignore->setValidationMessage(QStringLiteral("jsonpath"), QStringLiteral("recordingcharts.path.error"));
    _form->addControl(kIgnore, ignore);
    auto* remaps = new FormControl(QString(), {Validators::predicate(QStringLiteral("remap"), [](const QVariant& v) {
        for (const QString& piece : _paths(v)) {
            // Below 1 covers both a missing "=" (-1) and an empty left side (0). The right side
            // may be empty: "a=" has its sign at 1 and passes.
            if (piece.indexOf(QLatin1Char('=')) < 1) return true;
        }
        return false;
    })});
    remaps->setValidationMessage(QStringLiteral("remap"), QStringLiteral("compare.remaps.error"));
    _form->addControl(kRemaps, remaps);
    _form->addControl(kRange, new FormControl(false));
    // Connected after all controls are in place, so building the form cannot reach the listeners.
    // The connection is kept for dispose() to cut.
    _subscription = connect(_form, &AbstractControl::valueChanged, this, [this] {
        if (!disposed()) notifyListeners();
    });
}

// The flag is shared, so a coroutine that resumes after this point can still read it although the
// object is gone.
CompareViewmodel::~CompareViewmodel() { *_alive = false; }

QStringList CompareViewmodel::_paths(const QVariant& text) {
    QStringList out;
    // A null value is read as empty text and so yields an empty list.
    const QString whole = text.isNull() ? QString() : text.toString();
    for (const QString& piece : whole.split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) out.append(trimmed);
    }
    return out;
}

QList<TopicRemap> CompareViewmodel::remapsOf(const QVariant& text) {
    QList<TopicRemap> out;
    for (const QString& piece : _paths(text)) {
        const qsizetype at = piece.indexOf(QLatin1Char('='));
        // Passes over a piece without "=" because the text may not have been validated. With "a/b
        // = c=d" the first sign splits, giving "a/b" and "c=d".
        if (at < 0) continue;
        out.append(TopicRemap{piece.left(at).trimmed(), piece.mid(at + 1).trimmed()});
    }
    return out;
}

void CompareViewmodel::dispose() {
    // A second call must do nothing, since the base class has already been disposed of by the
    // first.
    if (disposed()) return;
    *_alive = false;
    disconnect(_subscription);
    VlmChangeNotifier::dispose();
}

// The recording is taken by value because the coroutine suspends below, and a reference to the
// caller's object could dangle by then.
QCoro::Task<> CompareViewmodel::show(RecordingInfo recording, std::optional<qint64> rangeStart,
                                     std::optional<qint64> rangeEnd) {
    // Only another recording drops the old result and error. The same id with a new range keeps
    // both on screen.
    if (!_recording || _recording->header.id != recording.header.id) {
        _result.reset();
        _error.reset();
    }
    _recording = recording;
    _rangeStart = rangeStart;
    _rangeEnd = rangeEnd;
    // Copied before the wait, while the object surely exists.
    const std::shared_ptr<bool> alive = _alive;
    QCoro::Task<QList<RecordingInfo>> listing = _library->list();
    QList<RecordingInfo> listed = co_await std::move(listing);
    // *alive has to be tested first: disposed() reads the object itself, which may no longer exist
    // here.
    if (!*alive || disposed()) co_return;
    _candidates.clear();
    for (const RecordingInfo& info : listed) {
        // A is left out, so a recording cannot be chosen for comparison with itself.
        if (info.header.id != _recording->header.id) _candidates.append(info);
    }
    const QVariant chosen = _form->control(kRecording)->value();
    // The earlier choice of B survives only if it is still among the candidates. It is cleared
    // when that recording has left the list or has just become A, and the required check then asks
    // for a new one.
    if (!Validators::isEmptyValue(chosen)) {
        bool known = false;
        for (const RecordingInfo& c : std::as_const(_candidates)) known = known || c.header.id == chosen.toString();
        if (!known) _form->control(kRecording)->setValue(QVariant());
    }
    // Without a range the tick is removed, so that it does not come back by itself when a later
    // recording brings a range.
    if (!hasRange()) _form->control(kRange)->setValue(false);
    notifyListeners();
}

CompareOptions CompareViewmodel::optionsFromForm() const {
    CompareOptions options;
    options.remaps = remapsOf(_form->control(kRemaps)->value());
    options.counts = compareFlag(*_form, kCounts);
    options.payloads = compareFlag(*_form, kPayloads);
    options.timing = compareFlag(*_form, kTiming);
    options.countTolerance = compareNumber(*_form, kCountTolerance);
    options.numberTolerance = compareNumber(*_form, kNumberTolerance);
    options.timingTolerance = compareNumber(*_form, kTimingTolerance);
    options.ignorePaths = _paths(_form->control(kIgnore)->value());
    // hasRange() is true when either end is set, so one of the two values passed on may be empty.
    if (hasRange() && _form->control(kRange)->value().toBool()) {
        options.rangeAFromMicros = _rangeStart;
        options.rangeAToMicros = _rangeEnd;
    }
    return options;
}

void CompareViewmodel::startCompare() {
    // The lambda captures nothing and takes its task as a parameter. Parameters are moved into the
    // coroutine's frame, whereas captures would die with the temporary lambda at the end of this
    // statement.
    [](CompareViewmodel* self, QCoro::Task<> task) -> QCoro::Task<> {
        Q_UNUSED(self);
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            // compare() turns failures of the comparison itself into _error. What arrives here was
            // thrown outside that block and is only logged.
            qWarning("Compare: %s", e.what());
        }
    }(this, compare());
}

QCoro::Task<> CompareViewmodel::compare() {
    // Untouched fields count as touched from here on, so that a press that runs nothing can still
    // show what is wrong.
    _form->markAllAsTouched();
    // _running keeps a second press from starting another run while one is waiting.
    if (!_form->valid() || !_recording || _running) {
        notifyListeners();
        co_return;
    }
    const QString idOfB = _form->control(kRecording)->value().toString();
    std::optional<RecordingInfo> b;
    for (const RecordingInfo& c : std::as_const(_candidates)) {
        if (c.header.id == idOfB) b = c;
    }
    // The form only checks that a value is there, so an id that matches no candidate ends here
    // without a run.
    if (!b) {
        notifyListeners();
        co_return;
    }
    // Options and A are copied before the wait, so edits to the form or a call of show() do not
    // alter a comparison under way.
    const CompareOptions options = optionsFromForm();
    const RecordingInfo a = *_recording;
    _running = true;
    _progress = 0;
    // Only the error is cleared. The last result stays until a new one replaces it, and therefore
    // survives a failed run.
    _error.reset();
    notifyListeners();

    const std::shared_ptr<bool> alive = _alive;
    // The callback holds its own copy of the flag and returns before using this once the object
    // has been disposed of or destroyed.
    RecordingComparer comparer(*_library, [this, alive](double fraction) {
        if (!*alive) return;
        _progress = fraction;
        if (!disposed()) notifyListeners();
    });
    try {
        QCoro::Task<CompareResult> comparing = comparer.compare(a, *b, options);
        CompareResult result = co_await std::move(comparing);
        if (!*alive) co_return;
        _result = std::move(result);
    } catch (const std::exception& e) {
        if (!*alive) co_return;
        _error = compareErrorOf(e);
    }
    // Reached after success and after failure alike; if either path skipped it, no further
    // comparison could start.
    _running = false;
    if (!disposed()) notifyListeners();
}

QVariantList CompareViewmodel::candidateList() const {
    QVariantList out;
    for (const RecordingInfo& c : _candidates) {
        out.append(QVariantMap{{QStringLiteral("value"), c.header.id},
                               {QStringLiteral("text"),
                                c.footer.name + QStringLiteral(" · ") + RecorderFormat::date(c.header.startedAt)}});
    }
    return out;
}

int CompareViewmodel::chosenIndex() const {
    const QVariant chosen = _form->control(kRecording)->value();
    if (Validators::isEmptyValue(chosen)) return -1;
    // Walks _candidates in the order candidateList() uses, so the index fits both lists.
    for (qsizetype i = 0; i < _candidates.size(); ++i) {
        if (_candidates[i].header.id == chosen.toString()) return int(i);
    }
    return -1;
}

QString CompareViewmodel::chosenText() const {
    const int index = chosenIndex();
    return index < 0 ? QString() : candidateList().at(index).toMap().value(QStringLiteral("text")).toString();
}

QString CompareViewmodel::firstInvalid() const {
    // This order is separate from the one in which the controls were added: with both the ignored
    // paths and the number tolerance wrong, the paths are named first. A new control has to be
    // listed here too, or its error is never reported.
    for (const QString& name : {kRecording, kCounts, kCountTolerance, kPayloads, kIgnore, kNumberTolerance, kTiming,
                                kTimingTolerance, kRemaps, kRange}) {
        if (!_form->control(name)->valid()) return name;
    }
    return {};
}

QString CompareViewmodel::errorText() const {
    if (!_error) return {};
    return VlmTranslator::instance().tr(QStringLiteral("compare.error"), QStringList{*_error});
}

QString CompareViewmodel::verdictText() const {
    if (!_result) return {};
    VlmTranslator& t = VlmTranslator::instance();
    if (_result->isEqual()) {
        return t.tr(QStringLiteral("compare.equal.label"), QStringList{_result->recordingA, _result->recordingB});
    }
    // The number of differing topics picks the plural form, even when it is 0. With 2 different, 1
    // only in A and 0 only in B, the form for 2 is filled with "2", "1" and "0".
    return t.plural(QStringLiteral("compare.different.label"), double(_result->countOf(TopicCompareStatus::different)),
                    QStringList{QString::number(_result->countOf(TopicCompareStatus::different)),
                            QString::number(_result->countOf(TopicCompareStatus::onlyInA)),
                            QString::number(_result->countOf(TopicCompareStatus::onlyInB))});
}

QVariantList CompareViewmodel::rows() const {
    QVariantList out;
    if (!_result) return out;
    VlmTranslator& t = VlmTranslator::instance();
    for (const TopicComparison& c : _result->topics) {
        QString difference;
        if (c.firstDifference) {
            // The index counts from 0 and the screen from 1, so index 0 is shown as message 1.
            const QString number = QString::number(c.firstDifference->index + 1);
            // Without a path, or with an empty one, the text names only the message and not a
            // place inside its payload.
            difference = c.firstDifference->path && !c.firstDifference->path->isEmpty()
                             ? t.tr(QStringLiteral("compare.firstdifference.label"), QStringList{number, *c.firstDifference->path})
                             : t.tr(QStringLiteral("compare.firstdifference.payload"), QStringList{number});
        }
        out.append(QVariantMap{
            {QStringLiteral("topic"), c.topic},
            {QStringLiteral("status"), t.tr(QStringLiteral("compare.status.") + kTopicCompareStatusNames.name(c.status))},
            {QStringLiteral("statusError"), c.status != TopicCompareStatus::equal},
            {QStringLiteral("messages"), RecorderFormat::count(c.countA) + QStringLiteral(" / ") + RecorderFormat::count(c.countB)},
            {QStringLiteral("messagesError"), c.countDiffers},
            {QStringLiteral("interval"),
             compareIntervalText(c.medianIntervalAMicros) + QStringLiteral(" / ") + compareIntervalText(c.medianIntervalBMicros)},
            {QStringLiteral("intervalError"), c.timingDiffers},
            {QStringLiteral("difference"), difference},
            {QStringLiteral("hasDifference"), c.firstDifference.has_value()},
        });
    }
    return out;
}

QVariantMap CompareViewmodel::differenceOf(int row) const {
    // The row counts in the same order as rows(). The bounds are checked because the screen passes
    // the number in and indexing a list out of range is undefined.
    if (!_result || row < 0 || row >= _result->topics.size()) return {};
    const TopicComparison& c = _result->topics[row];
    if (!c.firstDifference) return {};
    const PayloadDifference& d = *c.firstDifference;
    VlmTranslator& t = VlmTranslator::instance();
    auto offsetText = [](qint64 micros) {
        // A negative offset stands for no time and shows as a dash, while 0 is a real time.
        return micros < 0 ? QStringLiteral("–") : RecorderFormat::clock(std::chrono::microseconds(micros));
    };
    auto payloadText = [&t](const std::optional<QString>& payload) {
        // Only an absent payload gets the label; an empty one stays empty text. The two missing
        // flags in the map let the screen tell the label from a payload that happens to read the
        // same.
        return payload ? *payload : t.tr(QStringLiteral("compare.missing.label"));
    };
    return QVariantMap{
        {QStringLiteral("title"), t.tr(QStringLiteral("compare.difference.title"), QStringList{c.topic, QString::number(d.index + 1)})},
        {QStringLiteral("path"), d.path && !d.path->isEmpty()
                                     ? t.tr(QStringLiteral("compare.difference.path"), QStringList{*d.path})
                                     : QString()},
        {QStringLiteral("offsetA"), offsetText(d.offsetAMicros)},
        {QStringLiteral("offsetB"), offsetText(d.offsetBMicros)},
        {QStringLiteral("payloadA"), payloadText(d.payloadA)},
        {QStringLiteral("payloadB"), payloadText(d.payloadB)},
        {QStringLiteral("missingA"), !d.payloadA.has_value()},
        {QStringLiteral("missingB"), !d.payloadB.has_value()},
    };
}
