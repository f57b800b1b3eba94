#pragma once

#include "app/common/utils/enum_names.h"
#include "app/documentation/export/asyncapi_importer.h"
#include "app/documentation/widgets/documentation_viewmodel.h"
#include "app/model/protocol/vda_version.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FileDialogs;
class ProjectManager;

namespace docs {

// Whether an import merges the ticked items or replaces the documentation.
enum class ImportMode { merge, replaceAll };
inline constexpr EnumNames<ImportMode, 2> kImportModeNames({{
    {ImportMode::merge, "merge"},
    {ImportMode::replaceAll, "replaceAll"},
}});

class ImportViewmodel;

// The rows of the import plan, one per item in plan order. A tick or a mode
// switch reports the rows it touched; only a new plan resets them.
class ImportPlanListModel : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(DocImportPlanListModel)
    QML_UNCREATABLE("part of the import view model")
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        TitleRole,      // "" for none
        StateRole,      // "added", "changed", "same", "conflict"
        CheckedRole,    // ticked: replacing all, or selected
        CheckableRole,  // merging, and the item is added or changed
        TooltipRole,    // the conflict's text; "" for the other states
    };

    explicit ImportPlanListModel(ImportViewmodel* owner);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void beginPlan() { beginResetModel(); }
    void endPlan() { endResetModel(); }
    void rowsTouched(int first, int last);

private:
    ImportViewmodel* _owner;
};

// The import dialog's state: an AsyncAPI file chosen by the user (file
// mode) or the VDA 5050 preset of a version and interface name (preset
// mode) read and compared with the open project's documentation; the plan
// with the user's ticks, and whether to merge or replace all.
//
// Controls: "mode" (a mode's name); in preset mode "version" ("v2", "v3")
// and "interfaceName".
class ImportViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_NAMED_ELEMENT(DocImportViewmodel)
    QML_UNCREATABLE("made by the dialog's opener")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(bool isPreset READ isPreset CONSTANT)
    Q_PROPERTY(QString titleKey READ titleKey CONSTANT)
    // {value: "v2"/"v3", text: "VDA 5050 2.1.0"/…}
    Q_PROPERTY(QVariantList versions READ versions CONSTANT)
    Q_PROPERTY(QString presetVersion READ presetVersionName NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileNameText NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(int warningCount READ warningCount NOTIFY changed)
    // The plural line, then the first five warnings and "…" when more.
    Q_PROPERTY(QString warningsText READ warningsText NOTIFY changed)
    // Every warning, one per line.
    Q_PROPERTY(QString warningsTooltip READ warningsTooltip NOTIFY changed)
    Q_PROPERTY(QString mode READ modeName NOTIFY changed)
    Q_PROPERTY(bool replaceAll READ replaceAll NOTIFY changed)
    Q_PROPERTY(bool canImport READ canImport NOTIFY changed)
    Q_PROPERTY(ImportPlanListModel* items READ items CONSTANT)

public:
    // Each none: the registry's project manager, the program's file dialogs.
    // The preset's builder is Vda5050Preset::build unless given.
    struct Options {
        ProjectManager* projects = nullptr;
        std::shared_ptr<FileDialogs> dialogs;
        std::function<QCoro::Task<ImportedDocumentation>(VdaVersion, QString)> buildPreset;
        bool useRegistry = true;
    };

    // In preset mode the build of the preset starts at once.
    ImportViewmodel(bool preset, std::optional<QString> interfaceName, std::optional<VdaVersion> version,
                    QObject* parent = nullptr);
    ImportViewmodel(bool preset, std::optional<QString> interfaceName, std::optional<VdaVersion> version,
                    Options options, QObject* parent = nullptr);
    ~ImportViewmodel() override;

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const { return _form->control(name); }
    bool isPreset() const { return _preset; }
    QString titleKey() const;
    QVariantList versions() const;
    VdaVersion presetVersion() const;
    QString presetVersionName() const { return presetVersion().name(); }

    const std::optional<QString>& fileName() const { return _fileName; }
    QString fileNameText() const { return _fileName.value_or(QString()); }
    const std::optional<QString>& error() const { return _error; }
    QString errorText() const { return _error.value_or(QString()); }
    bool loading() const { return _loading; }
    const std::optional<ImportPlan>& plan() const { return _plan; }
    bool hasPlan() const { return _plan.has_value(); }
    // The version text of what was read ("3.0.0", or the preset's name).
    const QString& importedVersion() const { return _importedVersion; }
    const QStringList& warnings() const { return _warnings; }
    QString summary() const;
    int warningCount() const { return int(_warnings.size()); }
    QString warningsText() const;
    QString warningsTooltip() const { return _warnings.join(QLatin1Char('\n')); }
    ImportMode mode() const;
    QString modeName() const { return kImportModeNames.name(mode()); }
    bool replaceAll() const { return mode() == ImportMode::replaceAll; }
    bool canImport() const;
    ImportPlanListModel* items() const { return _items; }

    // Builds the preset of the chosen version and name and its plan; only
    // the newest of overlapping builds stores its outcome.
    QCoro::Task<> loadPreset();
    // Asks for a file and reads it; a cancel changes nothing, a file that
    // cannot be read shows its name and the system's reason as the error.
    QCoro::Task<> chooseFile();
    // `chooseFile` for the screen.
    Q_INVOKABLE void chooseFileFromScreen();
    // Texts up to this size are read on the event loop, larger ones off it.
    static constexpr qsizetype kReadOnLoopBytes = 64 * 1024;

    // Reads an AsyncAPI text off the event loop, `loading` meanwhile; any
    // failure (a format error, memory running out) shows its message instead
    // of the plan. A newer read overtakes this one.
    QCoro::Task<> load(QString fileName, QString text);

    Q_INVOKABLE void setAccept(int index, bool value);
    // The request (the plan with the ticks, and replaceAll), or none while
    // nothing can be imported.
    std::optional<DocImportRequest> save() const;
    // `save` for the screen: whether there is a request (`lastRequest`).
    Q_INVOKABLE bool submit();
    const std::optional<DocImportRequest>& lastRequest() const { return _lastRequest; }

    void dispose() override;

private:
    void _onVersionChanged(VdaVersion version);
    void _setPlan(std::optional<ImportedDocumentation> imported);
    void _loadPresetUnawaited();
    const TopicDocumentation& _current() const;

    bool _preset;
    Options _options;
    FormGroup* _form;
    ImportPlanListModel* _items;
    std::optional<QString> _fileName;
    std::optional<QString> _error;
    // What was read besides the documentation, which the plan holds.
    QString _importedVersion;
    QStringList _warnings;
    std::optional<ImportPlan> _plan;
    bool _loading = false;
    std::vector<QMetaObject::Connection> _subscriptions;
    int _loadCounter = 0;
    std::optional<DocImportRequest> _lastRequest;
};

}  // namespace docs
