#pragma once

#include "app/recorder/format/recorded_message.h"
#include "app/recorder/tools/anonymize_rule.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <optional>

// Rewrites recorded messages by a list of anonymise rules, for one run. Its
// salt is drawn at the first hash and lives only as long as the object, so
// equal texts hash alike within a run and differently in the next.
class Anonymizer {
public:
    explicit Anonymizer(QList<AnonymizeRule> rules, bool rewriteProperties = false,
                        QRandomGenerator* random = QRandomGenerator::system())
        : _rules(std::move(rules)), _rewriteProperties(rewriteProperties), _random(random) {}

    Anonymizer(const Anonymizer&) = delete;
    Anonymizer& operator=(const Anonymizer&) = delete;
    ~Anonymizer() { _salt.fill('\0'); }

    // The message rewritten by every rule whose filter matches its topic, or
    // the message itself (sharing its data) when none does. Throws the path
    // parser's FormatException for a JSON-path rule whose path does not parse.
    RecordedMessage apply(const RecordedMessage& message);
    // The first 12 lower-case hex digits of SHA-256 over the salt and the text.
    QString hash(const QString& text);

    QString _text(const AnonymizeRule& rule, const QString& text);
    ordered_json _value(const AnonymizeRule& rule, const ordered_json& value);
    QString _applyToTopic(const AnonymizeRule& rule, const QString& topic);
    // The rewritten payload, or none when the rule did not act.
    std::optional<QByteArray> _applyToJson(const AnonymizeRule& rule, const QByteArray& payload);
    MqttMessageProperties _applyToProperties(const AnonymizeRule& rule, const MqttMessageProperties& properties);
    ordered_json _jitter(const AnonymizeRule& rule, const ordered_json& number);

private:
    QList<AnonymizeRule> _rules;
    bool _rewriteProperties;
    QRandomGenerator* _random;
    QByteArray _salt;  // empty until the first hash
};
