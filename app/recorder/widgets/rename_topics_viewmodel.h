#pragma once

#include "app/model/recording/topic_remap.h"
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QList>
#include <QMetaObject>
#include <QMetaType>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

Q_DECLARE_METATYPE(QList<TopicRemap>)

// The rename-topics dialog's rows of prefix rewrites ("from", required;
// "to", without wildcards, may be empty) and a preview of what they do to
// the recording's first five topics.
class RenameTopicsViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(FormArray* remaps READ remaps CONSTANT)
    Q_PROPERTY(int remapCount READ remapCount NOTIFY changed)
    Q_PROPERTY(QStringList topics READ topics WRITE setTopics NOTIFY changed)
    // "topic  →  new topic" for each previewed topic.
    Q_PROPERTY(QStringList previewLines READ previewLines NOTIFY changed)

public:
    static constexpr int kPreviewCount = 5;

    explicit RenameTopicsViewmodel(QObject* parent = nullptr);
    explicit RenameTopicsViewmodel(QStringList topics, QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    FormArray* remaps() const { return _remaps; }
    int remapCount() const { return _remaps->length(); }
    Q_INVOKABLE FormGroup* remapAt(int index) const;
    QStringList topics() const { return _topics; }
    void setTopics(const QStringList& topics);

    Q_INVOKABLE void addRemap();
    Q_INVOKABLE void removeRemap(int index);

    // The first five topics with what the entered remaps make of them.
    QList<QPair<QString, QString>> preview() const;
    QStringList previewLines() const;

    // Marks every control touched; the entered remaps when valid.
    std::optional<QList<TopicRemap>> save();
    Q_INVOKABLE QVariant submit();

    // The rows as remaps, "from" and "to" exactly as typed.
    QList<TopicRemap> _entered() const;

    void dispose() override;

private:
    FormGroup* remapGroup();

    QStringList _topics;
    FormGroup* _form;
    FormArray* _remaps;
    QMetaObject::Connection _formSubscription;
};
