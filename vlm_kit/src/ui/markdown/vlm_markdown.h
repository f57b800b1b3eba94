#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The markdown of dialog messages for QML: each line as {quote, html}, the
// html holding only bold and italic tags around escaped text.
class VlmMarkdown : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit VlmMarkdown(QObject* parent = nullptr);
    Q_INVOKABLE static QVariantList lines(const QString& text);
};
