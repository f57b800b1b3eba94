#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <utility>

namespace test_support {

// Keeps every Qt warning and critical message (qWarning, the QML engine's
// warnings such as binding loops) written while it lives, and every message
// of a logging category named by `keepCategory`, and passes every message on
// to the handler that was installed before it. One at a time.
class QtMessageCapture {
public:
    explicit QtMessageCapture(QString keepCategory = {}) : _keptCategory(std::move(keepCategory)) {
        QMutexLocker lock(&mutex());
        current() = this;
        _previous = qInstallMessageHandler(&QtMessageCapture::handle);
    }
    ~QtMessageCapture() {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    QStringList warnings() const {
        QMutexLocker lock(&mutex());
        return _warnings;
    }
    // The warnings that contain `text`.
    QStringList warningsContaining(const QString& text) const { return warnings().filter(text); }
    // Every message of the category named at construction, of any type.
    QStringList categoryMessages() const {
        QMutexLocker lock(&mutex());
        return _categoryMessages;
    }

private:
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QtMessageCapture*& current() {
        static QtMessageCapture* c = nullptr;
        return c;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&mutex());
            QtMessageCapture* self = current();
            if (!self) return;
            if (type == QtWarningMsg || type == QtCriticalMsg) self->_warnings << message;
            if (!self->_keptCategory.isEmpty() && context.category && self->_keptCategory == QLatin1String(context.category)) {
                self->_categoryMessages << message;
            }
            previous = self->_previous;
        }
        if (previous) {
            previous(type, context, message);
        } else {
            fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        }
    }

    QString _keptCategory;
    QtMessageHandler _previous = nullptr;
    QStringList _warnings;
    QStringList _categoryMessages;
};

}  // namespace test_support
