#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The two supported major versions of VDA 5050: version 2 ("2.1.0") and
// version 3 ("3.0.0"). Stored by `name` ("v2", "v3").
class VdaVersion {
public:
    enum Value { v2, v3 };

    constexpr VdaVersion(Value value) : _value(value) {}
    constexpr operator Value() const { return _value; }

    // The version text a writer puts into a header without one, and the
    // folder name of the version's schemas: "2.1.0" or "3.0.0".
    QString versionString() const;
    // The version level of the topics: "v2" or "v3".
    QString topicLevel() const;
    constexpr int major() const { return _value == v2 ? 2 : 3; }
    QString name() const { return topicLevel(); }

    // The version of a version text: the part before the first ".", trimmed,
    // one leading lower-case "v" removed, read as a decimal integer with an
    // optional sign; below 3 is v2, 3 or more is v3. None when that part is
    // not an integer ("V3", "", "x").
    static std::optional<VdaVersion> parse(std::optional<QStringView> text);

private:
    Value _value;
};
