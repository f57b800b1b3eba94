/*
 * Loads a range of a recording into the message source and derives the tab's status text and
 * filter chips from it. A load is known by its key: show stores it as the loading key, opens the
 * recording, fills the source, closes the reader and only then turns it into the loaded key. After
 * each suspension the coroutine has to check that the object still exists before it touches a
 * member. Replacing or clearing the loading key is what cancels a running load.
 */
#include "app/recorder/widgets/recording_messages_viewmodel.h"

#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/recorder_format.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QVariantMap>

namespace {

QString messagesBoundText(std::optional<qint64> bound) {
    return bound ? QString::number(*bound) : QStringLiteral("null");
}

}  // namespace

RecordingMessagesViewmodel::RecordingMessagesViewmodel(RecordingLibrary* library, QObject* parent)
    : VlmChangeNotifier(parent),
      _library(library ? library : &ServiceRegistry::instance().get<RecordingLibrary>()),
      _source(std::make_unique<RecordingMessageSource>()) {}

// A suspended show holds its own reference to this flag, so it can still read it after the object
// is gone.
RecordingMessagesViewmodel::~RecordingMessagesViewmodel() { *_alive = false; }

QString RecordingMessagesViewmodel::keyOf(const RecordingInfo& recording, std::optional<qint64> start,
                                          std::optional<qint64> end) {
    // An absent bound differs from a zero one: id "a", file "f", start 0 and no end give
    // "a|f|0|null".
    return recording.header.id + QLatin1Char('|') + recording.file + QLatin1Char('|') + messagesBoundText(start) +
           QLatin1Char('|') + messagesBoundText(end);
}

QCoro::Task<> RecordingMessagesViewmodel::show(RecordingInfo recording, std::optional<qint64> start,
                                               std::optional<qint64> end) {
    const QString key = keyOf(recording, start, end);
    // Both keys are empty after a failed load, so asking for the same range again retries it.
    if (key == _loadedKey || key == _loadingKey) co_return;
    _loadingKey = key;
    _failed = false;
    notifyListeners();

    const std::shared_ptr<bool> alive = _alive;
    // The flag is tested first, because reading _loadingKey goes through this object, which may be
    // destroyed by then.
    auto current = [this, alive, key] { return *alive && _loadingKey == key; };
    bool loaded = false;
    bool failedHere = false;
    std::unique_ptr<RecordingReader> reader;
    try {
        QCoro::Task<std::unique_ptr<RecordingReader>> opening = _library->open(recording);
        reader = co_await std::move(opening);
        if (!*alive) co_return;
        QCoro::Task<bool> loading = _source->load(*reader, start, [current] { return !current(); }, end);
        loaded = co_await std::move(loading);
    } catch (const VlmError&) {
        // C++ allows no co_await inside a catch handler, so the failure is only noted and the
        // reader is closed further down.
        failedHere = true;
    }
    // Closing comes before the check for a newer load, so an overtaken load closes its reader too.
    // The reader is null when opening failed.
    if (reader) {
        try {
            QCoro::Task<> closing = reader->close();
            co_await std::move(closing);
        } catch (const VlmError&) {
            // A failed close counts as a failed load, even if the messages had arrived.
            failedHere = true;
        }
    }
    // If another key has taken over, the state belongs to that load and must stay as it is.
    if (!*alive || disposed() || _loadingKey != key) co_return;
    if (failedHere) {
        _failed = true;
        loaded = false;
    }
    _loadingKey.reset();
    if (loaded) {
        _loadedKey = key;
    } else {
        _loadedKey.reset();
        // Drops whatever part of the range had arrived, so the source does not show messages that
        // no loaded key stands for.
        _source->clear();
    }
    notifyListeners();
}

void RecordingMessagesViewmodel::toggleFilter(const QString& filter) {
    _source->toggleFilter(filter);
    // The chips and the status text read the source, so the screens must be told to ask again;
    // nothing is reloaded.
    notifyListeners();
}

void RecordingMessagesViewmodel::dispose() {
    if (disposed()) return;
    // Without a loading key the running load's cancel check turns true and its result is dropped.
    _loadingKey.reset();
    VlmChangeNotifier::dispose();
}

// The order matters: loading hides an earlier result, and a failure goes before the counts. With
// 1,000 messages kept of 2,500 the cut text names both numbers; with all 2,500 kept the plain
// count is shown.
QString RecordingMessagesViewmodel::statusText() const {
    VlmTranslator& t = VlmTranslator::instance();
    if (loading()) return t.tr(QStringLiteral("recordingmessages.loading.label"));
    if (_failed) return t.tr(QStringLiteral("recordingmessages.failed.label"));
    if (isCut()) {
        // What the source kept (at most its message limit) of the range's count.
        return t.tr(QStringLiteral("recordingmessages.cut.label"),
                    QStringList{RecorderFormat::count(loadedCount()), RecorderFormat::count(_source->total())});
    }
    return t.plural(QStringLiteral("recordingmessages.count.label"), double(loadedCount()),
                    QStringList{RecorderFormat::count(loadedCount())});
}

QVariantList RecordingMessagesViewmodel::filterChips() const {
    QVariantList out;
    for (const RecorderFilter& f : _source->filters()) {
        // Exclude filters get no chip. An include filter without a color of its own takes the
        // default TopicColor, and fromRgba keeps the alpha part.
        if (f.exclude) continue;
        out.append(QVariantMap{{QStringLiteral("filter"), f.filter},
                               {QStringLiteral("color"), QColor::fromRgba(f.color.value_or(TopicColor()).color)},
                               {QStringLiteral("hidden"), _source->hiddenFilters().contains(f.filter)}});
    }
    return out;
}
