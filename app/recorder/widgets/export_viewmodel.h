#pragma once

#include "app/common/utils/json_path.h"
#include "app/recorder/tools/recording_export.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QList>
#include <QMetaObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What the export dialog asks for: the format, whether only the played
// topics and only the playback range go out, and the extra CSV columns.
struct ExportRequest {
    ExportFormat format = ExportFormat::jsonLines;
    bool topicsOnly = false;
    bool rangeOnly = false;
    QList<JsonPath> columns;
};
Q_DECLARE_METATYPE(ExportRequest)

// The export dialog's form: "format" (the format's name), "topics" and
// "range" (checkboxes, usable only when the recording has a topic selection
// or a playback range), "columns" (comma-separated JSON paths, for CSV).
class ExportViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(bool hasRange READ hasRange WRITE setHasRange NOTIFY changed)
    Q_PROPERTY(bool hasTopicSelection READ hasTopicSelection WRITE setHasTopicSelection NOTIFY changed)
    Q_PROPERTY(QString format READ formatName NOTIFY changed)
    Q_PROPERTY(bool isCopy READ isCopy NOTIFY changed)
    Q_PROPERTY(QStringList formats READ formats CONSTANT)

public:
    explicit ExportViewmodel(QObject* parent = nullptr);
    ExportViewmodel(bool hasRange, bool hasTopicSelection, QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const { return _form->control(name); }

    bool hasRange() const { return _hasRange; }
    void setHasRange(bool hasRange);
    bool hasTopicSelection() const { return _hasTopicSelection; }
    void setHasTopicSelection(bool hasTopicSelection);

    ExportFormat format() const;
    QString formatName() const { return kExportFormatNames.name(format()); }
    bool isCopy() const { return format() == ExportFormat::mqttrec; }
    QStringList formats() const;

    // Marks every control touched; the request when the form is valid.
    std::optional<ExportRequest> save();
    // `save` for the screen: the request as a value, or an invalid value.
    Q_INVOKABLE QVariant submit();

    void dispose() override;

    // The columns text read as JSON paths: split at commas, each part
    // trimmed, empty parts dropped. Throws the path's FormatException.
    static QList<JsonPath> _columns(const QString& text);

private:
    FormGroup* _form;
    bool _hasRange = false;
    bool _hasTopicSelection = false;
    QMetaObject::Connection _formSubscription;
};
