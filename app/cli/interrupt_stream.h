#pragma once

#include <QObject>

// The process's interrupt signals (SIGINT, and SIGTERM, which asks a program
// to stop just as politely) as events on the event loop. While at least one
// stream exists the process catches both, and every stream raises
// `interrupted` once per signal received; when the last one goes, the
// handlers that were in force before come back.
class InterruptStream : public QObject {
    Q_OBJECT
public:
    explicit InterruptStream(QObject* parent = nullptr);
    ~InterruptStream() override;

    // How many streams listen now.
    static int listeners();

Q_SIGNALS:
    void interrupted();
};
