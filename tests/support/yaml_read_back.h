#pragma once

// Reads YAML text back with two independent readers, yaml-cpp and PyYAML,
// as JSON trees, so that tests can compare what the program's YAML writer
// wrote with what it meant to write.

#include "app/common/utils/json_qt.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace yaml_read_back {

using Json = ordered_json;

// NaN and the infinities as the texts ".nan", ".inf", "-.inf", so that two
// trees compare by their JSON text.
inline Json comparable(const Json& v) {
    if (v.is_number_float() && !std::isfinite(v.get<double>())) {
        const double d = v.get<double>();
        return std::isnan(d) ? ".nan" : (d > 0 ? ".inf" : "-.inf");
    }
    if (v.is_object()) {
        Json out = Json::object();
        for (const auto& [k, x] : v.items()) out[k] = comparable(x);
        return out;
    }
    if (v.is_array()) {
        Json out = Json::array();
        for (const auto& x : v) out.push_back(comparable(x));
        return out;
    }
    return v;
}

// A plain scalar by the YAML 1.2 core schema.
inline Json plainScalar(const std::string& s) {
    if (s == "null" || s == "~" || s.empty()) return nullptr;
    if (s == "true") return true;
    if (s == "false") return false;
    if (s == ".nan") return ".nan";
    if (s == ".inf") return ".inf";
    if (s == "-.inf") return "-.inf";
    const bool integral = s.find_first_of(".eE") == std::string::npos;
    std::size_t used = 0;
    if (integral) {
        const long long i = std::stoll(s, &used);
        EXPECT_EQ(used, s.size()) << s;
        return i;
    }
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    EXPECT_EQ(std::size_t(end - s.c_str()), s.size()) << s;
    return d;
}

// The tree that yaml-cpp reads from a text: quoted and literal scalars are
// texts, plain ones are typed.
inline Json fromYamlCpp(const YAML::Node& node) {
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        Json out = Json::object();
        for (const auto& entry : node) out[entry.first.Scalar()] = fromYamlCpp(entry.second);
        return out;
    }
    case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto& element : node) out.push_back(fromYamlCpp(element));
        return out;
    }
    case YAML::NodeType::Scalar:
        if (node.Tag() == "?") return plainScalar(node.Scalar());
        return node.Scalar();
    default:
        return nullptr;
    }
}

inline Json readWithYamlCpp(const std::string& yaml) { return fromYamlCpp(YAML::Load(yaml)); }

// PyYAML, through the script at `script` (YAML in, JSON out).
inline Json readWithPyYaml(const std::string& yaml, const char* script) {
    QProcess python;
    python.start(QStringLiteral("python3"), {QString::fromUtf8(script)});
    EXPECT_TRUE(python.waitForStarted());
    python.write(yaml.data(), qint64(yaml.size()));
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(60000));
    const QByteArray err = python.readAllStandardError();
    EXPECT_EQ(python.exitCode(), 0) << err.toStdString();
    return Json::parse(python.readAllStandardOutput().toStdString());
}

}  // namespace yaml_read_back
