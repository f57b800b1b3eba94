#pragma once

#include <QObject>

// The process's interrupt signal (SIGINT) as events on the event loop. While
// at least one stream exists the process catches SIGINT, and every stream
// raises `interrupted` once per signal received; when the last one goes, the
// handler that was in force before comes back.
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
