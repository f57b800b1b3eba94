#pragma once

#include "app/recorder/tools/anonymize_rule.h"
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QMetaType>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class FileDialogs;

// What the anonymise dialog gives: the rules, in order, and whether
// whole-payload rules also rewrite the MQTT 5 properties.
struct AnonymizeRequest {
    bool properties = false;
    QList<AnonymizeRule> rules;
};
Q_DECLARE_METATYPE(AnonymizeRequest)

// The anonymise dialog's rules as a form: one group per rule with "filter"
// (a topic filter), "target", "detail" (the JSON path or the topic level),
// "action" and "value" (the fixed text or the jitter percent), and the flag
// "properties". Rules files are read and written through the file dialogs.
class AnonymizeViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(FormArray* rules READ rules CONSTANT)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY changed)
    // Apply needs a rule: a copy without one would change nothing.
    Q_PROPERTY(bool canApply READ canApply NOTIFY changed)
    Q_PROPERTY(QStringList targets READ targets CONSTANT)
    Q_PROPERTY(QStringList actions READ actions CONSTANT)

public:
    // The largest rules file read.
    static constexpr qint64 kMaxRulesFileBytes = 4 * 1024 * 1024;

    explicit AnonymizeViewmodel(QObject* parent = nullptr);
    AnonymizeViewmodel(QList<AnonymizeRule> rules, std::shared_ptr<FileDialogs> dialogs, QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    FormArray* rules() const { return _rules; }
    int ruleCount() const { return _rules->length(); }
    bool canApply() const { return ruleCount() > 0; }
    Q_INVOKABLE FormGroup* ruleAt(int index) const;
    QStringList targets() const;
    QStringList actions() const;

    AnonymizeTarget targetOf(const FormGroup& rule) const;
    AnonymizeAction actionOf(const FormGroup& rule) const;
    bool needsValue(const FormGroup& rule) const;
    // For the screen, by the rule's index: the target's and action's names.
    Q_INVOKABLE QString targetAt(int index) const;
    Q_INVOKABLE QString actionAt(int index) const;
    Q_INVOKABLE bool needsValueAt(int index) const;

    Q_INVOKABLE void addRule();
    Q_INVOKABLE void removeRule(int index);

    // Marks every control touched; sets the rules' own problems on their
    // detail or value fields; the rules when nothing is wrong and there is
    // at least one.
    std::optional<AnonymizeRequest> save();
    Q_INVOKABLE QVariant submit();

    // The rules as a rules file, in a file the user chooses; nothing is
    // checked, so a half-made list can be kept.
    QCoro::Task<> saveRules();
    // Replaces the rules by those of a rules file the user chooses. A file
    // that cannot be read as rules keeps the rules and reports
    // "anonymize.load.error".
    QCoro::Task<> loadRules();
    Q_INVOKABLE void saveRulesFile();
    Q_INVOKABLE void loadRulesFile();
    // The rules of a rules file's bytes (strict UTF-8); throws FormatException.
    static QList<AnonymizeRule> decodeFile(const QByteArray& bytes);
    // Takes the rules in place of the present ones.
    void setRules(const QList<AnonymizeRule>& rules);

    // The rule that a group describes, all texts trimmed.
    AnonymizeRule _ruleOf(const FormGroup& rule) const;

    void dispose() override;

Q_SIGNALS:
    // A message for the error bar.
    void error(const QString& message);

private:
    FormGroup* ruleGroup(const AnonymizeRule& rule);
    std::shared_ptr<FileDialogs> dialogs();

    FormGroup* _form;
    FormArray* _rules;
    std::shared_ptr<FileDialogs> _dialogs;
    QMetaObject::Connection _formSubscription;
};
