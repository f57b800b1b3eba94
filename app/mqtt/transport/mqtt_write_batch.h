#pragma once

class MqttTransport;

// While a batch is open on a thread, what that thread writes to MQTT
// transports waits, and goes out when the outermost batch closes: one
// write per transport for everything a sender publishes at once (a
// simulation's ticks that fall due together) instead of one system call,
// and one wake-up of the broker, per message. Order is kept: a transport
// that closes within the batch sends what waits first; one that aborts,
// ends or is destroyed drops it, as it drops anything queued.
class MqttWriteBatch {
public:
    MqttWriteBatch();
    ~MqttWriteBatch();
    MqttWriteBatch(const MqttWriteBatch&) = delete;
    MqttWriteBatch& operator=(const MqttWriteBatch&) = delete;

    // For transports: a batch is open on this thread.
    static bool isOpen();
    // For transports: `transport` holds writes, to be sent when the
    // outermost batch closes.
    static void enlist(MqttTransport* transport);
};
