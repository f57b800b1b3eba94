#pragma once

#include "app/model/simulation/payload_generator.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class FileDialogs;

// One named field of a template generator.
struct TemplateField {
    QString name;
    GeneratorPtr generator;
};

// Sample payloads of the generator being edited, made with a real,
// unseeded generator instance.
struct GeneratorPreview {
    QStringList samples;
    std::optional<std::vector<double>> numbers;  // only when every sample reads as a number
    bool invalidJson = false;
    std::optional<QString> error;  // the message of a generator failure
};

// The model behind every editor of a payload generator: one form per kind,
// made on first use and kept (switching kinds and back keeps what was
// typed), the fields of a template, and a preview made on request.
//
// Controls carry the keys of the configuration's JSON form, except
// "turnRate" (turnRateDegPerSecond) and "gpsFormat" (format) of the GPS
// track. Real-number controls read "." or "," as decimal point; whole-number
// controls read a text that is no whole number as empty.
class GeneratorEditorModel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialogs")
    Q_PROPERTY(QString typeKey READ typeKey WRITE setTypeKey NOTIFY changed)
    Q_PROPERTY(FormGroup* form READ form NOTIFY changed)
    Q_PROPERTY(QStringList availableTypeKeys READ availableTypeKeys CONSTANT)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QStringList previewSamples READ previewSamples NOTIFY changed)
    Q_PROPERTY(QVariantList previewNumbers READ previewNumbers NOTIFY changed)
    Q_PROPERTY(QString previewError READ previewError NOTIFY changed)
    Q_PROPERTY(QString folderPickerError READ folderPickerError NOTIFY changed)
    Q_PROPERTY(bool previewInvalidJson READ previewInvalidJson NOTIFY changed)
    Q_PROPERTY(QStringList templateFieldNames READ templateFieldNames NOTIFY changed)
    Q_PROPERTY(QStringList templateFieldKinds READ templateFieldKinds NOTIFY changed)
    Q_PROPERTY(QStringList availableTypeLabels READ availableTypeLabels CONSTANT)

public:
    static constexpr int kPreviewSamples = 20;
    static constexpr int kPreviewMaxLength = 2000;
    static constexpr qint64 kMaxStringLength = 1'000'000;

    explicit GeneratorEditorModel(const GeneratorPtr& generator, bool isTemplateField = false, QObject* parent = nullptr);
    ~GeneratorEditorModel() override;

    bool isTemplateField() const { return _isTemplateField; }
    FormControl* typeControl() const { return _typeControl; }
    GeneratorType type() const;
    QString typeKey() const;
    void setTypeKey(const QString& key);
    void setType(GeneratorType type);
    // The current kind's form, made on first use.
    FormGroup* form();
    FormGroup* form() const { return const_cast<GeneratorEditorModel*>(this)->form(); }
    // The form of a kind when it was made, else nullptr.
    FormGroup* existingForm(GeneratorType type) const;
    Q_INVOKABLE AbstractControl* control(const QString& name) const;

    std::vector<GeneratorType> availableTypes() const;
    QStringList availableTypeKeys() const;
    // The translated names of `availableTypeKeys`, in their order.
    QStringList availableTypeLabels() const;

    // Marks every control of the current form as touched; whether it is valid.
    Q_INVOKABLE bool validate();
    // The configuration that the current form describes.
    GeneratorPtr build() const;

    const std::vector<TemplateField>& templateFields() const { return _templateFields; }
    void addTemplateField(TemplateField field);
    void replaceTemplateField(int index, TemplateField field);
    Q_INVOKABLE void removeTemplateField(int index);
    Q_INVOKABLE QString newFieldName() const;
    QStringList templateFieldNames() const;
    QStringList templateFieldKinds() const;
    // The form of the template field dialog (a TemplateFieldViewmodel owned
    // by the caller) for the field at `index`, or for a new field (named by
    // `newFieldName`, a random number from 0 to 100 without decimals) when
    // `index` is negative.
    Q_INVOKABLE QObject* fieldDialogViewmodel(int index);
    // Adds (negative `index`) or replaces the field that the template field
    // dialog closed with (its JSON text); false when the text is no field.
    Q_INVOKABLE bool applyFieldJson(int index, const QString& json);

    // The system's folder picker for the random image's folder: a chosen
    // folder replaces the "folderPath" text; a cancel changes nothing; a
    // picker that cannot be shown sets `folderPickerError` until the next try.
    Q_INVOKABLE void chooseFolder(const QString& title);
    QString folderPickerError() const { return _folderPickerError; }
    // The program's file dialogs unless set.
    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs) { _fileDialogs = std::move(dialogs); }

    void generatePreview(const QString& deviceName, qint64 instanceNumber, std::chrono::milliseconds interval);
    Q_INVOKABLE void generatePreview(const QString& deviceName, qint64 instanceNumber, qint64 intervalMs) {
        generatePreview(deviceName, instanceNumber, std::chrono::milliseconds(intervalMs));
    }
    const std::optional<GeneratorPreview>& preview() const { return _preview; }
    bool hasPreview() const { return _preview.has_value(); }
    QStringList previewSamples() const { return _preview ? _preview->samples : QStringList(); }
    QVariantList previewNumbers() const;
    QString previewError() const { return _preview && _preview->error ? *_preview->error : QString(); }
    bool previewInvalidJson() const { return _preview && _preview->invalidJson; }

    // The waypoints of a text, one "lat,lon" a line; none when any line is bad.
    static std::optional<std::vector<GpsPoint>> parseWaypoints(const QString& text);
    // Error name → translation key of the editor's field messages.
    static const std::map<QString, QString>& validationMessages();
    // A typed real number ("." or "," as decimal point); none when empty or unreadable.
    static std::optional<double> readReal(const QVariant& value);
    // The text a real-number field shows for a number (whole numbers without decimals).
    static QString realText(double value);
    // A typed whole number; none when empty or no whole number.
    static std::optional<qint64> readWhole(const QVariant& value);

    void dispose() override;

private:
    FormGroup* _makeForm(GeneratorType type, const PayloadGenerator& generator);
    void _revalidateTemplate();
    void _fieldsChanged();

    bool _isTemplateField = false;
    FormControl* _typeControl = nullptr;
    std::map<GeneratorType, FormGroup*> _forms;
    std::vector<TemplateField> _templateFields;
    bool _templateFieldsFilled = false;
    std::optional<GeneratorPreview> _preview;
    QList<QMetaObject::Connection> _subscriptions;
    std::shared_ptr<FileDialogs> _fileDialogs;
    QString _folderPickerError;
};
