#pragma once

// The records a Sparkplug B payload is made of below the payload itself.
// They nest into one another (a metric holds a value, a value may be a
// template holding metrics), so the whole family is declared here together;
// each is a plain mutable value.

#include "app/common/utils/insertion_ordered_map.h"
#include "app/model/protocol/spb_data_type.h"
#include "app/protocol/sparkplug/spb_meta_data.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <variant>
#include <vector>

struct SpbValue;
struct SpbMetric;
struct SpbParameter;
struct SpbPropertyValue;

// A table value: column names, column type codes and rows. A row may be
// shorter or longer than `columns`.
struct SpbDataSet {
    std::vector<QString> columns;
    std::vector<qint64> types;
    std::vector<std::vector<SpbValue>> rows;

    // Declared here, defined once the records they hold are complete.
    SpbDataSet();
    SpbDataSet(const SpbDataSet&);
    SpbDataSet(SpbDataSet&&) noexcept;
    SpbDataSet& operator=(const SpbDataSet&);
    SpbDataSet& operator=(SpbDataSet&&) noexcept;
    ~SpbDataSet();

    bool operator==(const SpbDataSet&) const;
};

// Named property values, in the order of their keys in the message.
struct SpbPropertySet {
    InsertionOrderedMap<SpbPropertyValue> entries;

    // Declared here, defined once the records they hold are complete.
    SpbPropertySet();
    SpbPropertySet(const SpbPropertySet&);
    SpbPropertySet(SpbPropertySet&&) noexcept;
    SpbPropertySet& operator=(const SpbPropertySet&);
    SpbPropertySet& operator=(SpbPropertySet&&) noexcept;
    ~SpbPropertySet();

    bool operator==(const SpbPropertySet&) const;
};

// A template definition (`isDefinition`) or an instance of one
// (`templateRef` names the definition).
struct SpbTemplate {
    std::optional<QString> version;
    std::vector<SpbMetric> metrics;
    std::vector<SpbParameter> parameters;
    std::optional<QString> templateRef;
    std::optional<bool> isDefinition;

    // Declared here, defined once the records they hold are complete.
    SpbTemplate();
    SpbTemplate(const SpbTemplate&);
    SpbTemplate(SpbTemplate&&) noexcept;
    SpbTemplate& operator=(const SpbTemplate&);
    SpbTemplate& operator=(SpbTemplate&&) noexcept;
    ~SpbTemplate();

    bool operator==(const SpbTemplate&) const;
};

using SpbValueVariant = std::variant<std::monostate,               // none
                                     bool,                         //
                                     qint64,                       //
                                     quint64,                      // only from 2^63 on
                                     double,                       //
                                     QString,                      //
                                     QByteArray,                   // bytes, often a view of the input
                                     QDateTime,                    // UTC, milliseconds
                                     SpbDataSet,                   //
                                     SpbTemplate,                  //
                                     SpbPropertySet,               //
                                     std::vector<SpbPropertySet>,  // a property set list
                                     std::vector<SpbValue>>;       // the elements of an array type

// One decoded Sparkplug value. An integer is held as a signed 64-bit integer
// unless it is 2^63 or more; only then is the unsigned alternative used
// (`ofUnsigned` keeps to that).
struct SpbValue : SpbValueVariant {
    using SpbValueVariant::SpbValueVariant;
    using SpbValueVariant::operator=;

    SpbValue() = default;

    static SpbValue ofUnsigned(quint64 value) {
        if (value >> 63) return SpbValue(value);
        return SpbValue(qint64(value));
    }

    bool isNone() const { return std::holds_alternative<std::monostate>(*this); }
    // True for either integer alternative.
    bool isInteger() const { return std::holds_alternative<qint64>(*this) || std::holds_alternative<quint64>(*this); }

    template <typename T>
    const T* as() const {
        return std::get_if<T>(this);
    }
    template <typename T>
    T* as() {
        return std::get_if<T>(this);
    }

    const SpbValueVariant& variant() const { return *this; }

    bool operator==(const SpbValue& other) const { return variant() == other.variant(); }
};

// One entry of a property set. `isNull` does not clear `value`.
struct SpbPropertyValue {
    std::optional<qint64> type;
    bool isNull = false;
    SpbValue value;

    bool operator==(const SpbPropertyValue&) const = default;
};

// One parameter of a template; its value is a scalar or none.
struct SpbParameter {
    std::optional<QString> name;
    std::optional<qint64> type;
    SpbValue value;

    bool operator==(const SpbParameter&) const = default;
};

// One metric of a payload or of a template.
struct SpbMetric {
    std::optional<QString> name;
    std::optional<qint64> alias;
    std::optional<qint64> timestamp;  // milliseconds since 1970-01-01 UTC
    // The type code as the message carries it, known or not (see `type`).
    std::optional<qint64> datatype;
    bool isHistorical = false;
    bool isTransient = false;
    // No value: the reader leaves `value` none and the writer writes none.
    bool isNull = false;
    std::optional<SpbMetaData> metadata;
    std::optional<SpbPropertySet> properties;
    SpbValue value;
    // The type the writer encodes `value` with when `datatype` is none (a
    // metric sent by alias alone). Never read from or written to bytes.
    std::optional<SpbDataType> valueType;

    // The known data type of `datatype`, or none.
    std::optional<SpbDataType> type() const { return SpbDataTypes::of(datatype); }

    bool operator==(const SpbMetric&) const = default;
};

inline bool SpbDataSet::operator==(const SpbDataSet& o) const {
    return columns == o.columns && types == o.types && rows == o.rows;
}
inline bool SpbPropertySet::operator==(const SpbPropertySet& o) const { return entries == o.entries; }
inline bool SpbTemplate::operator==(const SpbTemplate& o) const {
    return version == o.version && metrics == o.metrics && parameters == o.parameters &&
           templateRef == o.templateRef && isDefinition == o.isDefinition;
}

inline SpbDataSet::SpbDataSet() = default;
inline SpbDataSet::SpbDataSet(const SpbDataSet&) = default;
inline SpbDataSet::SpbDataSet(SpbDataSet&&) noexcept = default;
inline SpbDataSet& SpbDataSet::operator=(const SpbDataSet&) = default;
inline SpbDataSet& SpbDataSet::operator=(SpbDataSet&&) noexcept = default;
inline SpbDataSet::~SpbDataSet() = default;
inline SpbPropertySet::SpbPropertySet() = default;
inline SpbPropertySet::SpbPropertySet(const SpbPropertySet&) = default;
inline SpbPropertySet::SpbPropertySet(SpbPropertySet&&) noexcept = default;
inline SpbPropertySet& SpbPropertySet::operator=(const SpbPropertySet&) = default;
inline SpbPropertySet& SpbPropertySet::operator=(SpbPropertySet&&) noexcept = default;
inline SpbPropertySet::~SpbPropertySet() = default;
inline SpbTemplate::SpbTemplate() = default;
inline SpbTemplate::SpbTemplate(const SpbTemplate&) = default;
inline SpbTemplate::SpbTemplate(SpbTemplate&&) noexcept = default;
inline SpbTemplate& SpbTemplate::operator=(const SpbTemplate&) = default;
inline SpbTemplate& SpbTemplate::operator=(SpbTemplate&&) noexcept = default;
inline SpbTemplate::~SpbTemplate() = default;
