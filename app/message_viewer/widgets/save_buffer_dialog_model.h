#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The state of the save-buffer dialog: the note about what is saved, and
// the recording's name, required and at most 100 code points, returned
// without its surrounding blanks.
class SaveBufferDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(qint64 messageCount READ messageCount WRITE setMessageCount NOTIFY changed)
    Q_PROPERTY(qint64 droppedCount READ droppedCount WRITE setDroppedCount NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool touched READ touched NOTIFY changed)
    // The translated error of the name once touched, else empty.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    static constexpr qsizetype kMaxNameLength = 100;

    explicit SaveBufferDialogModel(QObject* parent = nullptr);

    QString name() const { return _name; }
    void setName(const QString& name);
    qint64 messageCount() const { return _messageCount; }
    void setMessageCount(qint64 count);
    qint64 droppedCount() const { return _droppedCount; }
    void setDroppedCount(qint64 count);
    bool touched() const { return _touched; }

    QString note() const;
    // "required", "maxLength" or empty.
    static QString errorOf(const QString& name);
    QString errorText() const;
    // Marks the name touched; valid: emits accepted with the trimmed name.
    Q_INVOKABLE bool save();
    // 12345 → "12,345".
    static QString grouped(qint64 count);

Q_SIGNALS:
    void changed();
    void accepted(const QString& name);

private:
    QString _name;
    qint64 _messageCount = 0;
    qint64 _droppedCount = 0;
    bool _touched = false;
};
