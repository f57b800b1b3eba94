#include "app/mqtt/mqtt_receive_thread.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_frame_reader.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"
#include "app/mqtt/codec/mqtt_topic_cache.h"
#include "app/mqtt/transport/mqtt_transport.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <QDeadlineTimer>
#include <atomic>
#include <iterator>

namespace {

std::atomic<int> runningWorkers{0};

// A packet's size on the wire: the fixed header's first byte, the remaining
// length (one to four bytes) and the body.
qsizetype packetBytes(qsizetype bodyLength) {
    qsizetype lengthBytes = 1;
    for (qsizetype rest = bodyLength >> 7; rest > 0; rest >>= 7) ++lengthBytes;
    return 1 + lengthBytes + bodyLength;
}

}  // namespace

// What the loop and the worker share; every field under `mutex`.
struct MqttReceiveThread::Shared {
    enum class End { none, close, abort };

    QMutex mutex;
    // null once the loop side stopped listening (closed, aborted, destroyed)
    MqttReceiveThread* loop = nullptr;
    // null once the worker is gone
    Worker* worker = nullptr;

    // loop to worker
    QList<QByteArray> writes;
    // Ends the worker's wait for bytes to gather (see Worker::gather).
    QWaitCondition gathering;
    End end = End::none;
    bool resume = false;
    bool workerWoken = false;

    // worker to loop
    MqttReceivedPackets ready;
    qsizetype readyBytes = 0;  // the bytes of the packets in `ready`
    bool loopWoken = false;

    // handed to the loop and not yet handled
    qsizetype inFlightPackets = 0;
    qsizetype inFlightBytes = 0;
    bool paused = false;

    // Under the lock.
    void wakeWorker();
};

// The worker thread's side: owns the transport and reads it.
class MqttReceiveThread::Worker : public QObject {
public:
    Worker(std::shared_ptr<Shared> shared, MqttTransport* transport, MqttProtocolLevel level, QThread* thread)
        : _shared(std::move(shared)), _transport(transport), _level(level), _thread(thread) {
        transport->setParent(this);
    }

    void begin() {
        _sinceStart.start();
        // Made here, on this thread, which its timer events need.
        _gatherTimer = new QTimer(this);
        _gatherTimer->setSingleShot(true);
        _gatherTimer->setInterval(0);
        QObject::connect(_gatherTimer, &QTimer::timeout, this, [this] { gather(); });
        QObject::connect(_transport, &MqttTransport::received, this, [this](const QByteArray& chunk) { onChunk(chunk); });
        QObject::connect(_transport, &MqttTransport::closed, this, [this](const QString& reason) { onClosed(reason); });
        QObject::connect(_transport, &MqttTransport::socketReleased, this, [this](QObject* socket) {
            ++_lingering;
            QObject::connect(socket, &QObject::destroyed, this, [this] {
                --_lingering;
                quitWhenDone();
            });
        });
        wake();
        if (!_done) _transport->setReceiving(true);
    }

    void wake() {
        QList<QByteArray> writes;
        Shared::End end;
        bool resume;
        {
            QMutexLocker lock(&_shared->mutex);
            _shared->workerWoken = false;
            writes.swap(_shared->writes);
            end = _shared->end;
            resume = std::exchange(_shared->resume, false);
        }
        if (_done) return;
        if (end == Shared::End::abort) {
            finish(false);
            return;
        }
        if (writes.size() == 1) {
            _transport->write(writes.front());
        } else if (!writes.isEmpty()) {
            // One write for what queued up while the worker slept.
            qsizetype total = 0;
            for (const QByteArray& bytes : writes) total += bytes.size();
            QByteArray all;
            all.reserve(total);
            for (const QByteArray& bytes : writes) all += bytes;
            _transport->write(all);
        }
        if (end == Shared::End::close) {
            finish(true);
            return;
        }
        if (resume && !_failed) _transport->setReceiving(true);
    }

private:
    void onChunk(const QByteArray& chunk) {
        if (_failed || _done) return;
        _frames.append(chunk);
        MqttReceivedPackets batch;
        try {
            MqttFrame frame;
            while (_frames.next(frame)) {
                MqttReceivedPacket item;
                item.bytes = packetBytes(frame.bodyLength);
                if (frame.type() == MqttPacketType::publish) {
                    MqttByteReader reader(_frames.buffer(), frame.bodyOffset, frame.bodyLength);
                    item.publish = MqttPublishPacket::decode(reader, frame.flags(), _level, &_topics);
                } else {
                    item.other = std::make_unique<MqttPacket>(MqttPacketCodec::decode(frame, _frames.buffer(), _level));
                }
                batch.packets.push_back(std::move(item));
            }
        } catch (const MqttMalformedPacket& e) {
            batch.malformed = e.message();
        } catch (const std::exception& e) {
            batch.malformed = QString::fromUtf8(e.what());
        }
        if (batch.malformed) {
            // Nothing after a malformed packet can be read; the loop ends
            // the connection.
            _failed = true;
            _frames = MqttFrameReader();
            _transport->setReceiving(false);
        }
        hand(std::move(batch));
        // Once what this read brought is handed on (a WebSocket hands on
        // each message of a read on its own).
        _gatheredBytes += chunk.size();
        // A zero timer rather than a posted call: it needs no allocation and
        // no wake-up of this thread's own event loop.
        if (!_gatherTimer->isActive()) _gatherTimer->start();
    }

    // A broker that relays one message at a time sends a few hundred bytes
    // per segment: read as they come, each would wake this thread (and
    // switch to it), and the loop after it, for a handful of messages,
    // which costs more than the messages themselves. So when small reads
    // follow each other closely, the thread waits a moment and lets the
    // bytes gather in the socket; the next read takes them at once, and the
    // loop gets them in one hand-off. A read after a quiet moment, a large
    // one, and bytes that already wait in the transport (a backlog) go on
    // at once: no delay for a single packet, no limit on a flood. Bytes for
    // the broker (acknowledgements hold a QoS 1 or 2 stream back until they
    // arrive) and the end of the connection end the wait.
    void gather() {
        const qsizetype bytes = std::exchange(_gatheredBytes, 0);
        const qint64 now = _sinceStart.nsecsElapsed();
        const bool dense = now - _lastReadNs < kDenseGapNs;
        _lastReadNs = now;
        const bool more = !_failed && !_done && _transport->hasWaiting();
        {
            // The loop hears of what this read brought now, unless the next
            // chunk of it follows at once (see hand).
            QMutexLocker lock(&_shared->mutex);
            if (!more || _shared->paused) wakeLoop();
        }
        if (dense && bytes < kGatherBelowBytes && !_failed && !_done && !more) {
            {
                QMutexLocker lock(&_shared->mutex);
                if (_shared->writes.isEmpty() && _shared->end == Shared::End::none && !_shared->resume) {
                    _shared->gathering.wait(&_shared->mutex, QDeadlineTimer(kGatherMilliseconds));
                }
            }
            _lastReadNs = _sinceStart.nsecsElapsed();
        }
    }
    // Each wake-up of this thread and of the loop costs about as much as a
    // few dozen messages: at 10,000 messages/s of 1 KB a 2 ms pause spent
    // half of both threads' time on them. A hand-off of 10 ms of traffic is
    // still small work for the loop (300 messages at 30,000/s), and the
    // screens show the traffic every 500 ms.
    static constexpr qint64 kDenseGapNs = 10'000'000;
    static constexpr qsizetype kGatherBelowBytes = 512 * 1024;
    static constexpr qint64 kGatherMilliseconds = 10;
    // Packets of this many bytes waiting for the loop wake it even while
    // the read that brings them goes on.
    static constexpr qsizetype kWakeLoopBytes = 256 * 1024;

    void onClosed(const QString& reason) {
        if (_done) return;
        MqttReceivedPackets end;
        end.closed = reason;
        hand(std::move(end));
        finish(false);
    }

    void hand(MqttReceivedPackets&& batch) {
        if (batch.packets.empty() && !batch.malformed && !batch.closed) return;
        bool pause = false;
        qsizetype bytes = 0;
        for (const MqttReceivedPacket& p : batch.packets) bytes += p.bytes;
        {
            QMutexLocker lock(&_shared->mutex);
            if (!_shared->loop) return;
            MqttReceivedPackets& ready = _shared->ready;
            _shared->inFlightBytes += bytes;
            _shared->inFlightPackets += qsizetype(batch.packets.size());
            if (ready.packets.empty()) {
                ready.packets = std::move(batch.packets);
            } else {
                ready.packets.insert(ready.packets.end(), std::make_move_iterator(batch.packets.begin()),
                                     std::make_move_iterator(batch.packets.end()));
            }
            const bool end = batch.malformed || batch.closed;
            if (batch.malformed) ready.malformed = std::move(batch.malformed);
            if (batch.closed) ready.closed = std::move(batch.closed);
            if (!_shared->paused &&
                (_shared->inFlightPackets >= kInFlightMessages || _shared->inFlightBytes >= kInFlightBytes)) {
                _shared->paused = true;
                pause = true;
            }
            _shared->readyBytes += bytes;
            // Under dense traffic the reads come at most every
            // kGatherMilliseconds (see gather), and so do the hand-offs. A
            // read that Qt hands on in several chunks wakes the loop once,
            // after its last chunk (from gather), unless what waits grows
            // large meanwhile (a backlog), the worker stops reading, or the
            // connection ends.
            if (pause || end || _shared->readyBytes >= kWakeLoopBytes) wakeLoop();
        }
        if (pause) _transport->setReceiving(false);
    }

    // Under the lock.
    void wakeLoop() {
        if (_shared->loopWoken || !_shared->loop) return;
        MqttReceivedPackets& ready = _shared->ready;
        if (ready.packets.empty() && !ready.malformed && !ready.closed) return;
        _shared->loopWoken = true;
        MqttReceiveThread* loop = _shared->loop;
        QMetaObject::invokeMethod(
            loop, [loop] {
                if (loop->onReady) loop->onReady();
            },
            Qt::QueuedConnection);
    }

    void finish(bool graceful) {
        _done = true;
        if (graceful) {
            _transport->close();
        } else {
            _transport->abort();
        }
        quitWhenDone();
    }

    void quitWhenDone() {
        if (!_done || _lingering > 0 || _quitting) return;
        _quitting = true;
        {
            QMutexLocker lock(&_shared->mutex);
            _shared->worker = nullptr;
        }
        deleteLater();
        _thread->quit();
    }

    std::shared_ptr<Shared> _shared;
    MqttTransport* _transport;
    MqttProtocolLevel _level;
    QThread* _thread;
    MqttFrameReader _frames;
    MqttTopicCache _topics;
    QElapsedTimer _sinceStart;
    qint64 _lastReadNs = -kDenseGapNs;
    qsizetype _gatheredBytes = 0;
    QTimer* _gatherTimer = nullptr;
    bool _failed = false;
    bool _done = false;
    bool _quitting = false;
    int _lingering = 0;
};

void MqttReceiveThread::Shared::wakeWorker() {
    gathering.wakeAll();
    if (workerWoken || !worker) return;
    workerWoken = true;
    Worker* w = worker;
    QMetaObject::invokeMethod(w, [w] { w->wake(); }, Qt::QueuedConnection);
}

MqttReceiveThread::MqttReceiveThread(MqttProtocolLevel level, QObject* parent)
    : QObject(parent), _shared(std::make_shared<Shared>()), _level(level) {}

MqttReceiveThread::~MqttReceiveThread() {
    const bool graceful = _closed;
    if (!_ended) abort();
    {
        QMutexLocker lock(&_shared->mutex);
        _shared->loop = nullptr;
    }
    // An aborted worker ends at once; waiting here means no thread of a
    // destroyed connection outlives it. A graceful close lingers on its own.
    if (_thread && !graceful) _thread->wait(2000);
}

void MqttReceiveThread::start(MqttTransport* transport) {
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("MQTT receive"));
    _thread = thread;
    auto* worker = new Worker(_shared, transport, _level, thread);
    worker->moveToThread(thread);
    {
        QMutexLocker lock(&_shared->mutex);
        _shared->loop = this;
        _shared->worker = worker;
    }
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, [] { --runningWorkers; });
    ++runningWorkers;
    thread->start();
    QMetaObject::invokeMethod(worker, [worker] { worker->begin(); }, Qt::QueuedConnection);
}

void MqttReceiveThread::write(const QByteArray& bytes) {
    if (_ended) return;
    QMutexLocker lock(&_shared->mutex);
    _shared->writes.append(bytes);
    _shared->wakeWorker();
}

void MqttReceiveThread::close() {
    if (_ended) return;
    _ended = true;
    _closed = true;
    QMutexLocker lock(&_shared->mutex);
    _shared->loop = nullptr;
    _shared->ready = MqttReceivedPackets();
    _shared->end = Shared::End::close;
    _shared->wakeWorker();
}

void MqttReceiveThread::abort() {
    if (_ended) return;
    _ended = true;
    QMutexLocker lock(&_shared->mutex);
    _shared->loop = nullptr;
    _shared->ready = MqttReceivedPackets();
    _shared->writes.clear();
    _shared->end = Shared::End::abort;
    _shared->wakeWorker();
}

void MqttReceiveThread::take(MqttReceivedPackets& into) {
    QMutexLocker lock(&_shared->mutex);
    _shared->loopWoken = false;
    _shared->readyBytes = 0;
    MqttReceivedPackets& ready = _shared->ready;
    if (into.packets.empty()) {
        into.packets.swap(ready.packets);
    } else {
        into.packets.insert(into.packets.end(), std::make_move_iterator(ready.packets.begin()),
                            std::make_move_iterator(ready.packets.end()));
        ready.packets.clear();
    }
    if (ready.malformed) into.malformed = std::exchange(ready.malformed, std::nullopt);
    if (ready.closed) into.closed = std::exchange(ready.closed, std::nullopt);
}

void MqttReceiveThread::handled(qsizetype packets, qsizetype bytes) {
    if (packets == 0 && bytes == 0) return;
    QMutexLocker lock(&_shared->mutex);
    _shared->inFlightPackets -= packets;
    _shared->inFlightBytes -= bytes;
    if (_shared->paused && _shared->inFlightPackets <= kInFlightMessages / 2 && _shared->inFlightBytes <= kInFlightBytes / 2) {
        _shared->paused = false;
        _shared->resume = true;
        _shared->wakeWorker();
    }
}

qsizetype MqttReceiveThread::inFlightBytes() const {
    QMutexLocker lock(&_shared->mutex);
    return _shared->inFlightBytes;
}

int MqttReceiveThread::runningThreads() { return runningWorkers.load(); }

bool MqttReceiveThread::waitForThreads(std::chrono::milliseconds limit) {
    QElapsedTimer waited;
    waited.start();
    while (runningWorkers.load() > 0) {
        if (waited.elapsed() >= limit.count()) return false;
        QThread::msleep(5);
    }
    return true;
}
