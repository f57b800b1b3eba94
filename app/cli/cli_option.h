#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// One option or flag of an argument parser.
struct CliOption {
    enum class Kind { flag, single, multiple };

    QString name;
    QString abbreviation;  // one letter or digit, or empty
    QString help;
    Kind kind = Kind::single;
    // Flags: "--no-<name>" turns it off.
    bool negatable = false;
    // Flags: the value when not given; none means absent unless given.
    std::optional<bool> flagDefault;
    // Single options: the value when not given.
    std::optional<QString> defaultValue;
    // Repeatable options: the values when not given.
    QStringList defaultValues;
    // Values that are accepted; empty accepts any.
    QStringList allowed;
    bool mandatory = false;
    bool hidden = false;

    bool isFlag() const { return kind == Kind::flag; }
    bool isMultiple() const { return kind == Kind::multiple; }
};
