// The recorded devices of the simulator runner: one recording player per
// instance over one shared copy of the recording.

#include "app/recorder/engine/recording_player.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/bytes_recording_file.h"
#include "app/recorder/storage/file_not_found_error.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/io_recording_file.h"
#include "app/common/utils/utf8_text.h"
#include "app/simulator/engine/placeholders.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/engine/simulator_runner_parts.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "vlm_kit/src/service/errors.h"

#include <QFile>
#include <QMetaObject>
#include <algorithm>
#include <cmath>

// Everything one playing device needs, held together so that it can be stopped and destroyed as
// one. _recordedRuns keeps it by shared_ptr, while the players' finished handlers hold only a
// weak_ptr.
struct SimulatorRunner::RecordedRun {
    SimulatedDevice device;
    // The footer's estimate for one player times the device's instance count, so an estimate of
    // 2.5 with four instances gives 10. It is worked out once, at the start, and runningRate()
    // adds it up.
    double rate = 0;
    // Declared before the players, so that the players go first.
    std::vector<std::unique_ptr<RecordingReader>> readers;
    std::vector<std::unique_ptr<RecordingPlayer>> players;
    std::vector<std::unique_ptr<Timer>> startTimers;
    // How many players have reported their end; the run is removed when this reaches
    // players.size().
    std::size_t finished = 0;

    // The order matters: the timers stop first so that none can start a player already disposed
    // of, and the files close last because the players read from them.
    void cancel() {
        for (const auto& timer : startTimers) timer->stop();
        for (const auto& player : players) player->dispose();
        for (const auto& reader : readers) reader->file().close();
    }
};

namespace {

// The outcome of opening a recording for all instances of a device: one
// reader per instance, or why there are none.
struct OpenedRecording {
    // Empty whenever missing is set or ioFailure holds a message.
    std::vector<std::unique_ptr<RecordingReader>> readers;
    // The recording is not there, not a recording, or was never finished.
    bool missing = false;
    // Reading or mapping the file failed: the system's message.
    QString ioFailure;
};

// A read-only mapping of a whole file, shared by the in-memory files of all
// instances; unmapped when the last of them is closed and destroyed.
struct FileMapping {
    // QFile undoes its mappings when it is destroyed, so data is valid exactly as long as this
    // object lives; that is why the two are kept together.
    QFile file;
    uchar* data = nullptr;
};

// For paths that already have an outcome to report or no further use for the file: a failing close
// must not replace that outcome. A null file is accepted.
void closeQuietly(RecordingFile* file) {
    if (!file) return;
    try {
        file->close();
    } catch (...) {
    }
}

// Closes the files but leaves the readers in the vector; a caller that must return none clears it
// afterwards.
void closeReaders(std::vector<std::unique_ptr<RecordingReader>>& readers) {
    for (const auto& reader : readers) closeQuietly(&reader->file());
}

// Whether an opener's failure says that the file is not there (rather than
// that the system could not read it).
bool isIoFailure(const std::exception_ptr& error) {
    // Rethrowing is the way to learn the type behind an exception_ptr. An exception of a type not
    // named here also gives false, so openReaders() reports it as a missing recording.
    try {
        std::rethrow_exception(error);
    } catch (const FileNotFoundError&) {
        return false;
    } catch (const FileSystemError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Opens the recording once and gives every instance a reader over the same
// bytes: read into memory up to the in-memory limit, mapped above it (one
// mapping, one file handle, whatever the number of instances). Never throws.
QCoro::Task<OpenedRecording> openReaders(SimulatorRunner::RecordingOpener opener, RecordedSource source, qint64 instances) {
    // A coroutine that works only on its own copies of the arguments and never touches the runner,
    // so it can finish even if the runner is destroyed while a file is being read. Each failure is
    // turned into a field of the result.
    OpenedRecording out;
    std::unique_ptr<RecordingFile> file;
    try {
        QCoro::Task<std::unique_ptr<RecordingFile>> opening = opener(source);
        file = co_await std::move(opening);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isIoFailure(error)) {
            out.ioFailure = errorMessageOf(error);
        } else {
            out.missing = true;
        }
        co_return out;
    }
    // An opener may also answer with no file and no exception, which counts as missing.
    if (!file) {
        out.missing = true;
        co_return out;
    }

    // Taken now because the file is gone by the time the readers' in-memory files need its name.
    const QString name = file->name();
    QByteArray bytes;
    // Stays null when the bytes are read into memory, since the QByteArray then owns them itself.
    std::shared_ptr<const void> owner;
    try {
        QCoro::Task<qint64> measuring = file->length();
        const qint64 length = co_await std::move(measuring);
        const auto* onDisk = dynamic_cast<const IoRecordingFile*>(file.get());
        // Mapping needs a path, so a file of another kind is read into memory whatever its size. A
        // length of exactly the limit is read as well.
        if (length > SimulatorRunner::kInMemoryLimit && onDisk) {
            auto mapping = std::make_shared<FileMapping>();
            mapping->file.setFileName(onDisk->path());
            if (!mapping->file.open(QIODevice::ReadOnly)) {
                // Caught by the handler below, which closes the first file and makes the text the
                // ioFailure.
                throw FileSystemError(QStringLiteral("Cannot open %1: %2").arg(onDisk->path(), mapping->file.errorString()));
            }
            mapping->data = mapping->file.map(0, length);
            if (!mapping->data) {
                throw FileSystemError(QStringLiteral("Cannot map %1: %2").arg(onDisk->path(), mapping->file.errorString()));
            }
            // fromRawData neither copies nor owns the data, so every holder of these bytes must
            // hold the owner too. That is why each in-memory file below is given both.
            bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapping->data), qsizetype(length));
            owner = mapping;
        } else {
            QCoro::Task<QByteArray> reading = file->read(0, length);
            bytes = co_await std::move(reading);
            // A short read is an I/O failure and not a shorter recording: 900 bytes out of 1000
            // end here.
            if (bytes.size() != length) {
                throw FileSystemError(QStringLiteral("Cannot read %1: %2 of %3 bytes were read").arg(name).arg(bytes.size()).arg(length));
            }
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        closeQuietly(file.get());
        out.ioFailure = errorMessageOf(error);
        co_return out;
    }
    // No longer needed on either path: the mapping has its own handle, and otherwise all bytes are
    // in memory.
    closeQuietly(file.get());
    file.reset();

    try {
        // The first reader reads the header and the footer; the others share them.
        QCoro::Task<std::unique_ptr<RecordingReader>> opening =
            RecordingReader::open(std::make_unique<BytesRecordingFile>(name, bytes, owner));
        out.readers.push_back(co_await std::move(opening));
        // Starts at 1 because the first reader is already there; even a count of 0 therefore
        // yields one reader.
        for (qint64 i = 1; i < instances; ++i) {
            out.readers.push_back(RecordingReader::openLike(std::make_unique<BytesRecordingFile>(name, bytes, owner), *out.readers.front()));
        }
    } catch (...) {
        closeReaders(out.readers);
        out.readers.clear();
        out.missing = true;
        co_return out;
    }
    // Without a footer there are no topics and no duration to play by. _playRecorded()
    // dereferences the first reader's footer unchecked and relies on this test.
    if (out.readers.empty() || !out.readers.front()->footer()) {
        closeReaders(out.readers);
        out.readers.clear();
        out.missing = true;
    }
    co_return out;
}

}  // namespace

// Ends any earlier run of the device, opens the recording without blocking, then plays it. Since
// the runner may be destroyed, or the start superseded, while the files open, the two checks after
// the co_await come before anything else is done with the result.
QCoro::Task<> SimulatorRunner::startRecorded(SimulatedDevice device) {
    const std::weak_ptr<int> life = _life;
    const QString id = device.id;
    _removeRecordedRun(id);
    auto token = std::make_shared<int>(0);
    // Marks this start as the latest for the device. A second start puts its own token here, so
    // the first one finds a stranger's token when its files are open and gives up.
    _startTokens[id] = token;
    {
        // The old count and error go before validation, so an error shown afterwards belongs to
        // this start.
        TopicStats& stats = deviceStatsOf(id);
        stats.sent = 0;
        stats.clearError();
    }
    const std::vector<SimulationIssue> findings = SimulationRules::validateRecorded(device);
    // Only the first finding is reported. The test of device.recorded also protects the
    // dereference below.
    if (!findings.empty() || !device.recorded) {
        _startTokens.erase(id);
        if (findings.empty()) co_return;
        const SimulationIssue& first = findings.front();
        _setDeviceError(device, first.kind, first.describe(), first.detail);
        co_return;
    }

    const RecordedSource source = *device.recorded;
    QCoro::Task<OpenedRecording> opening = openReaders(_openRecording, source, qint64(device.instanceNumbers().size()));
    OpenedRecording opened = co_await std::move(opening);
    // Must be the first test after the wait: with the runner gone, no member may be touched, and
    // only the local readers are left to close.
    if (life.expired()) {
        closeReaders(opened.readers);
        co_return;
    }
    const auto current = _startTokens.find(id);
    // No entry, or another token, means that this start no longer counts; the entry is left alone
    // because it may belong to a newer one.
    if (current == _startTokens.end() || current->second != token) {
        closeReaders(opened.readers);
        co_return;
    }
    _startTokens.erase(current);

    // A system failure is reported with its own message; a recording that is absent or unusable
    // becomes an issue that names it.
    if (!opened.ioFailure.isEmpty()) {
        _setStartFailed(device, opened.ioFailure);
        co_return;
    }
    if (opened.missing || opened.readers.empty()) {
        const SimulationIssue finding{SimulationIssueKind::recordingMissing, device.name, QString(), source.recordingName};
        _setDeviceError(device, finding.kind, finding.describe(), finding.detail);
        co_return;
    }
    try {
        // On success the readers have moved into the run and the vector is empty; on a throw they
        // are back in it, for the handler to close.
        _playRecorded(device, opened.readers);
    } catch (...) {
        const QString failure = errorMessageOf(std::current_exception());
        closeReaders(opened.readers);
        _setStartFailed(device, failure);
        co_return;
    }
    // The device's count was zeroed before the files were opened; players
    // that started at once may have counted their first messages already.
    Q_EMIT changedEvent();
}

// Builds all players first, then starts or schedules them, and enters the run into _recordedRuns
// last, so a throw leaves no entry behind. Needs at least one reader, a footer on the first, and
// device.recorded set.
void SimulatorRunner::_playRecorded(const SimulatedDevice& device, std::vector<std::unique_ptr<RecordingReader>>& readers) {
    const RecordingFooter& footer = *readers.front()->footer();
    const PlaybackOptions& options = device.recorded->playback;
    auto run = std::make_shared<RecordedRun>();
    run->device = device;
    run->rate = RecordingPlayer::estimateFooter(footer, options).second * double(device.instanceCount);

    QStringList played;
    for (const QString& topic : footer.topics) {
        if (options.plays(topic)) played << topic;
    }
    // _removeRecordedRun() leaves this entry in place, so playedTopicsOf() still answers after the
    // run has ended.
    _playedTopics[device.id] = played;
    for (const QString& topic : played) {
        TopicStats& stats = recordedStatsOf(device.id, topic);
        stats.sent = 0;
        stats.lastPayload.reset();
        stats.lastInstance.reset();
    }

    const qint64 window = staggerOf(footer, played);
    const qint64 rangeStart = options.rangeStartMicros.value_or(0);
    const qint64 rangeEnd = options.rangeEndMicros.value_or(footer.durationMicros);
    const InstanceStart instanceStart = device.recorded->instanceStart;
    const std::vector<qint64> numbers = device.instanceNumbers();
    // Guards the indexing of both lists below, should their lengths differ.
    const std::size_t count = std::min(numbers.size(), readers.size());
    const QString deviceId = device.id;
    const QString deviceName = device.name;
    // Weak, because the run owns the players and the players own their handlers: a shared_ptr
    // captured there would keep the run alive for ever.
    const std::weak_ptr<RecordedRun> weak = run;

    for (std::size_t i = 0; i < count; ++i) {
        const qint64 n = numbers[i];
        RecordingPlayer::Extras extras;
        if (instanceStart == InstanceStart::randomPosition && rangeStart < rangeEnd) {
            // Microseconds, held between 1 and 2,147,483,647. A range from 10 s to 70 s gives a
            // span of 60,000,000; one of an hour is cut, so the start falls within its first 35.8
            // minutes or so.
            const qint64 span = std::max<qint64>(1, std::min<qint64>(rangeEnd - rangeStart, 2'147'483'647));
            extras.startPositionMicros = rangeStart + qint64(_random.below(std::uint64_t(span)));
        }
        // The remapping comes first, so placeholders it brings into a topic are filled in for each
        // instance. n is the instance's number, not its index.
        extras.mapTopic = [options, deviceName, n](const QString& topic) -> std::optional<QString> {
            return Placeholders::resolve(options.remap(topic), deviceName, n);
        };
        // Counted under the topic as recorded and not as published, so all instances add to the
        // same row.
        extras.onPublished = [this, deviceId, n](const RecordedMessage& message, const QString&) {
            _recordedPublished(deviceId, n, message.payload, message.payloadLength, message.topic);
        };
        // A clock other than the system's is handed on, so that the players keep the runner's
        // time.
        if (!_systemClock) extras.clock = _clock;
        auto player = std::make_unique<RecordingPlayer>(*readers[i], options, _publisher, std::move(extras));
        QObject::connect(player.get(), &RecordingPlayer::connectionLostEvent, this, [this] { _reportConnectionLost(); });
        QObject::connect(player.get(), &RecordingPlayer::finishedEvent, this, [this, weak] {
            if (const auto current = weak.lock()) _recordedFinished(current.get());
        });
        run->players.push_back(std::move(player));
    }
    // The readers belong to the run from here on.
    for (auto& reader : readers) run->readers.push_back(std::move(reader));
    // Moving the unique_ptrs left the reader objects where they were, so the references the
    // players took above still hold.
    readers.clear();

    try {
        if (instanceStart == InstanceStart::staggered && window > 0) {
            for (const auto& player : run->players) {
                const double u = _random.real();
                // Each instance draws its own delay: with a window of 2,000,000 µs, a draw of 0.25
                // waits 500,000 µs.
                const qint64 delay = std::llround(u * double(window));
                RecordingPlayer* target = player.get();
                auto timer = _newTimer([target] { target->play(); });
                timer->start(roundToMillis(delay));
                run->startTimers.push_back(std::move(timer));
            }
        } else {
            for (const auto& player : run->players) player->play();
        }
    } catch (...) {
        // The run is not registered yet, so nobody else could stop what has already started.
        for (const auto& timer : run->startTimers) timer->stop();
        for (const auto& player : run->players) player->dispose();
        // Hand the readers back, so that the caller closes their files.
        for (auto& reader : run->readers) readers.push_back(std::move(reader));
        run->readers.clear();
        throw;
    }
    _recordedRuns[deviceId] = run;
}

// The average gap between two messages of one topic, capped at kMaxStaggerMicros. Two topics with
// 120 messages in 60 s give 2 * 60,000,000 / 120 = 1,000,000 µs. Without messages the result is 0,
// which makes staggered instances start at once.
qint64 SimulatorRunner::staggerOf(const RecordingFooter& footer, const QStringList& playedTopics) {
    qint64 messages = 0;
    for (const QString& topic : playedTopics) {
        if (const TopicSummary* summary = footer.summary.perTopic.find(topic)) messages += summary->count;
    }
    if (messages <= 0 || playedTopics.isEmpty()) return 0;
    const qint64 window = qint64(playedTopics.size()) * footer.durationMicros / messages;
    return std::min(window, kMaxStaggerMicros);
}

// The size shown comes from payloadLength, not from the bytes at hand, and counts 1000 bytes to
// the KB: 1536 gives "<binary 1.5 KB>".
QString SimulatorRunner::describeRecorded(const QByteArray& payload, qint64 payloadLength) {
    if (payload.size() <= kDescribedPayloadBytes && Utf8Text::isValid(QByteArrayView(payload))) return QString::fromUtf8(payload);
    return QStringLiteral("<binary ") + QString::number(double(payloadLength) / 1000.0, 'f', 1) + QStringLiteral(" KB>");
}

// Each message counts in two rows, that of its recorded topic and that of the whole device.
void SimulatorRunner::_recordedPublished(const QString& deviceId, qint64 instance, const QByteArray& payload,
                                         qint64 payloadLength, const QString& recordedTopic) {
    _lostReported = false;
    TopicStats& stats = recordedStatsOf(deviceId, recordedTopic);
    ++stats.sent;
    stats.lastPayload = describeRecorded(payload, payloadLength);
    stats.lastInstance = instance;
    ++deviceStatsOf(deviceId).sent;
    _markStatsDirty();
}

void SimulatorRunner::_recordedFinished(const RecordedRun* run) {
    // The count has to change; the cast is allowed because the run was created as a non-const
    // object.
    auto* mutableRun = const_cast<RecordedRun*>(run);
    ++mutableRun->finished;
    if (mutableRun->finished < run->players.size()) return;
    const auto current = _recordedRuns.find(run->device.id);
    // The device may have been started again meanwhile; a late end of the old run must not remove
    // the new one.
    if (current == _recordedRuns.end() || current->second.get() != run) return;
    _removeRecordedRun(run->device.id);
    Q_EMIT changedEvent();
}

void SimulatorRunner::_removeRecordedRun(const QString& deviceId) {
    const auto found = _recordedRuns.find(deviceId);
    if (found == _recordedRuns.end()) return;
    std::shared_ptr<RecordedRun> run = std::move(found->second);
    // The entry goes before cancel(), so whatever cancelling sets off finds no run for this
    // device.
    _recordedRuns.erase(found);
    run->cancel();
    // A run may end from inside one of its players' events: it goes once
    // the event loop turns again.
    QMetaObject::invokeMethod(this, [run = std::move(run)] { Q_UNUSED(run); }, Qt::QueuedConnection);
}

// The first instance stands for the device; with staggered or random starts the others are
// elsewhere.
std::optional<qint64> SimulatorRunner::positionOf(const QString& deviceId) const {
    const auto found = _recordedRuns.find(deviceId);
    if (found == _recordedRuns.end() || found->second->players.empty()) return std::nullopt;
    return found->second->players.front()->positionMicros();
}

std::optional<QStringList> SimulatorRunner::playedTopicsOf(const QString& deviceId) const {
    const auto found = _playedTopics.find(deviceId);
    if (found == _playedTopics.end()) return std::nullopt;
    return found->second;
}

double SimulatorRunner::runningRate() const {
    double rate = 0;
    for (const auto& [id, run] : _topicRuns) rate += run->rate();
    for (const auto& [id, run] : _recordedRuns) rate += run->rate;
    for (const auto& [id, fleet] : _fleets) rate += SimulatedFleet::rateOf(fleet->device());
    for (const auto& [id, device] : _sparkplugDevices) rate += SimulatedSparkplugDevice::rateOf(device->device());
    return rate;
}

// Fleets and Sparkplug devices are read from the _last maps, unlike in runningRate(), which reads
// the maps of running ones.
qint64 SimulatorRunner::totalSent() const {
    qint64 total = 0;
    for (const auto& [key, stats] : _topicStats) total += stats.sent;
    for (const auto& [id, fleet] : _lastFleets) total += fleet->sent();
    for (const auto& [id, device] : _lastSparkplugDevices) total += device->sent();
    return total;
}
