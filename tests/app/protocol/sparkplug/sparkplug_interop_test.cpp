// Our Sparkplug B codec against an independent protobuf implementation:
// protoc and python3-protobuf, on a copy of the Sparkplug B schema
// (sparkplug_b.proto) and the payloads sparkplug_peer.py builds.

#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "test_values.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace sparkplug_interop_test {

// The environment variable wins over __FILE__, which holds the path as the compiler was given it:
// a relative one resolves against the current directory and may not lead to the sources at run
// time.
QString sourceDir() {
    const QString root = qEnvironmentVariable("OMBRIX_SOURCE_DIR");
    if (!root.isEmpty()) return root + QStringLiteral("/tests/app/protocol/sparkplug");
    return QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
}

// An exitCode of -1 stands for a program that did not start, crashed or ran out of time, so
// comparing with 0 covers those failures too.
struct ProcessRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and collects what it printed. The input is the path of a file to feed
// to standard input, not the data itself.
ProcessRun run(const QString& program, const QStringList& arguments, const QString& input = {}) {
    QProcess process;
    // Without an input file the child's standard input is a pipe that nobody writes to or closes,
    // so a program that reads it would wait until the time runs out.
    if (!input.isEmpty()) process.setStandardInputFile(input);
    process.start(program, arguments);
    ProcessRun result;
    // A false result means that a minute went by or that the program could not be started. Killing
    // does nothing in the second case; in the first, the second wait lets the process end before
    // QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.err = "did not finish: " + process.errorString().toUtf8();
        return result;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1
    // and cannot pass for success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The python with python3-protobuf, the generated schema module and a
// folder for the payloads exchanged.
class SparkplugInterop : public ::testing::Test {
protected:
    // Runs once before the tests of this suite, since probing for Python and running protoc start
    // several processes. It reports nothing itself: what it finds stays in the static members, and
    // SetUp turns that into a skip or a failure for each test.
    static void SetUpTestSuite() {
        // Owned by the suite and deleted in TearDownTestSuite; the destructor of QTemporaryDir
        // then removes the folder with the files exchanged.
        _dir = new QTemporaryDir();
        QStringList candidates;
        // A Python named by the environment is tried first, but if it cannot import the module the
        // other candidates still get their turn.
        if (qEnvironmentVariableIsSet("OMBRIX_PYTHON")) candidates << qEnvironmentVariable("OMBRIX_PYTHON");
        candidates << QStringLiteral("/usr/bin/python3") << QStringLiteral("python3");
        for (const QString& candidate : candidates) {
            // Importing the module tells more than looking for the program: a Python without
            // protobuf exits with an error, a path that does not exist gives -1, and both are
            // passed over.
            if (run(candidate, {QStringLiteral("-c"), QStringLiteral("import google.protobuf")}).exitCode == 0) {
                _python = candidate;
                break;
            }
        }
        // Searches PATH and gives an empty string when there is no protoc, which SetUp takes as
        // the reason to skip.
        _protoc = QStandardPaths::findExecutable(QStringLiteral("protoc"));
        // Leaves _generated false, so SetUp has to ask for the missing tools before it looks at
        // that flag.
        if (_python.isEmpty() || _protoc.isEmpty()) return;
        // The Python module goes into the temporary folder, not beside the schema, so the source
        // tree stays unchanged. The peer script is handed the same folder as its first argument.
        const ProcessRun generated = run(_protoc, {QStringLiteral("--python_out=") + _dir->path(),
                                            QStringLiteral("--proto_path=") + sourceDir(), QStringLiteral("sparkplug_b.proto")});
        _generated = generated.exitCode == 0;
        // Keeps what protoc wrote to standard error, because the run's result is gone by the time
        // SetUp can print it.
        if (!_generated) _why = QString::fromUtf8(generated.err);
    }
    static void TearDownTestSuite() {
        delete _dir;
        _dir = nullptr;
    }

    // A missing tool skips the test, while a protoc that is there but fails on the schema makes it
    // fail. The order matters: with a tool missing, _generated is false as well, and checking it
    // first would turn the skip into a failure.
    void SetUp() override {
        if (_python.isEmpty()) GTEST_SKIP() << "python3-protobuf is missing (scripts/install-deps installs it)";
        if (_protoc.isEmpty()) GTEST_SKIP() << "protoc is missing (scripts/install-deps installs protobuf-compiler)";
        ASSERT_TRUE(_generated) << "protoc could not generate the schema module: " << _why.toStdString();
    }

    // Usable only between SetUpTestSuite and TearDownTestSuite, since _dir is null outside of
    // them.
    static QString path(const QString& name) { return _dir->filePath(name); }

    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves this function only:
    // the caller goes on, with the test already marked as failed. The file is closed, and so
    // flushed, on return, before another process reads it.
    static void save(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Returns a value, so it can use EXPECT but not ASSERT. If the file cannot be opened, the
    // failure is recorded and the caller gets an empty array.
    static QByteArray load(const QString& name) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    // The script takes the folder with the generated module first, then a command (decode, build
    // or equal) and that command's own arguments.
    static ProcessRun peer(const QStringList& arguments) {
        return run(_python, QStringList{sourceDir() + QStringLiteral("/sparkplug_peer.py"), _dir->path()} + arguments);
    }

    // What python3-protobuf reads from the bytes, as JSON.
    static nlohmann::json pythonDecode(const QByteArray& bytes) {
        // Every call overwrites the same file, which works because run waits for the process that
        // reads it.
        save(QStringLiteral("written.bin"), bytes);
        const ProcessRun decoded = peer({QStringLiteral("decode"), path(QStringLiteral("written.bin"))});
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
        // With exceptions turned off, output that is not JSON gives a discarded value. It does not
        // equal the expected JSON, so the comparison fails instead of the parser throwing.
        return nlohmann::json::parse(decoded.out.toStdString(), nullptr, false);
    }

    // protoc reads the message to decode from standard input and prints it as text, so the bytes
    // go through a file that run connects there. The exit code is left to the caller to check.
    static ProcessRun protocDecode(const QByteArray& bytes) {
        save(QStringLiteral("decode.bin"), bytes);
        return run(_protoc, {QStringLiteral("--decode=sparkplug_b_test.Payload"), QStringLiteral("--proto_path=") + sourceDir(),
                             QStringLiteral("sparkplug_b.proto")},
                   path(QStringLiteral("decode.bin")));
    }

    // The payload python3-protobuf builds for one of sparkplug_peer.py's cases.
    static QByteArray pythonBuilt(const QString& name) {
        // The built file stays in the folder under the case's name.
        // ReadingAndWritingBackGivesPythonTheSameMessage relies on that when it compares its own
        // bytes with it.
        const ProcessRun built = peer({QStringLiteral("build"), name, path(name + QStringLiteral(".bin"))});
        EXPECT_EQ(built.exitCode, 0) << built.err.toStdString();
        return load(name + QStringLiteral(".bin"));
    }

private:
    // GoogleTest makes a new fixture object for each test, so what the suite set up has to live in
    // static members.
    static inline QTemporaryDir* _dir = nullptr;
    static inline QString _python;
    static inline QString _protoc;
    static inline bool _generated = false;
    static inline QString _why;
};

using test_support::utc;

// Sets the three fields that nearly all metrics here need; alias, timestamp, flags, properties and
// metadata keep their defaults until a caller sets them.
SpbMetric metric(const QString& name, std::optional<qint64> datatype, SpbValue value) {
    SpbMetric m;
    m.name = name;
    m.datatype = datatype;
    m.value = std::move(value);
    return m;
}

// An empty type stands for a property sent without one, and isNull with an empty SpbValue for a
// null property.
SpbPropertyValue property(std::optional<qint64> type, SpbValue value, bool isNull = false) {
    return SpbPropertyValue{type, isNull, std::move(value)};
}

// 18446744073709551615 does not fit into qint64, so it shows whether the upper half of the
// unsigned range survives.
constexpr quint64 kAllOnes = std::numeric_limits<quint64>::max();

SpbPayload rebirth() {
    SpbPayload p;
    p.timestamp = 1700000000000;
    p.metrics = {metric(QStringLiteral("Node Control/Rebirth"), 11, true)};
    return p;
}

// One metric for each of the datatype codes 1 to 15, 17 and 18; data sets (16) and templates (19)
// have builders of their own. The signed types get negative values, because those change most on
// the wire: -5 as Int8 is expected as 4294967291, which is 2^32 - 5.
SpbPayload scalarBirth() {
    SpbPayload p;
    p.timestamp = 1700000000000;
    // A sequence number of zero has to be written: the expected JSON holds "seq": 0, unlike the
    // payloads that leave seq unset.
    p.seq = 0;
    p.metrics = {
        metric("i8", 1, qint64(-5)),          metric("i16", 2, qint64(-300)),
        metric("i32", 3, qint64(-70000)),     metric("i64", 4, qint64(-2)),
        metric("u8", 5, qint64(200)),         metric("u16", 6, qint64(60000)),
        metric("u32", 7, qint64(4000000000)), metric("u64", 8, kAllOnes),
        metric("f", 9, 1.5),                  metric("d", 10, -2.25),
        metric("b", 11, true),                metric("s", 12, QStringLiteral("h\u00e9llo")),
        metric("dt", 13, utc(1700000000123)), metric("text", 14, QStringLiteral("t")),
        metric("uuid", 15, QStringLiteral("u")), metric("bytes", 17, QByteArray::fromHex("0001ff")),
        metric("file", 18, QByteArray::fromHex("ff")),
    };
    // The metric has a value of 1 and is null at the same time. The expected JSON has is_null but
    // no int_value, so the writer must drop the value of a null metric.
    SpbMetric flags = metric("flags", 3, qint64(1));
    flags.alias = 9;
    flags.timestamp = 1700000000001;
    flags.isHistorical = true;
    flags.isTransient = true;
    flags.isNull = true;
    p.metrics.push_back(flags);
    return p;
}

// One column for each kind of element. The second row holds a zero, false and an empty string,
// which must still be written, or the row would have fewer elements than columns. Its time of -7
// ms, before 1970, goes out as 2^64 - 7, and 1 << 40 needs more than 32 bits.
SpbPayload dataSet() {
    SpbDataSet set;
    set.columns = {"i", "l", "f", "d", "b", "s", "t"};
    set.types = {3, 4, 9, 10, 11, 12, 13};
    set.rows = {{qint64(-1), qint64(-5), 0.5, 2.5, true, QStringLiteral("x"), utc(7)},
                {qint64(7), qint64(1) << 40, -1.0, 0.0, false, QString(), utc(-7)}};
    SpbPayload p;
    p.metrics = {metric("table", 16, set)};
    return p;
}

// A definition with members and parameters, followed by an instance that names it in templateRef.
// The instance sets isDefinition to false explicitly and expects it in the message, while it has
// no version and expects none.
SpbPayload templateWithParameters() {
    SpbTemplate definition;
    definition.version = "1.0";
    definition.isDefinition = true;
    definition.metrics = {metric("speed", 3, qint64(-4)), metric("on", 11, false)};
    // Parameters do not choose their field quite as metrics do: the type 7 parameter v is expected
    // as long_value, whereas the type 7 metric u32 of scalarBirth is expected as int_value. Type 6
    // goes into int_value for both.
    definition.parameters = {SpbParameter{"p", 3, qint64(-3)}, SpbParameter{"q", 12, QStringLiteral("s")},
                             SpbParameter{"r", 10, 0.5}, SpbParameter{"b", 11, true},
                             SpbParameter{"u", 8, quint64(1) << 63}, SpbParameter{"f", 9, 0.25},
                             SpbParameter{"w", 6, qint64(65535)}, SpbParameter{"v", 7, qint64(4294967295)}};
    SpbTemplate instance;
    instance.templateRef = "motor";
    instance.isDefinition = false;
    instance.metrics = {metric("speed", 3, qint64(12))};
    SpbPayload p;
    p.metrics = {metric("motor", 19, definition), metric("motor1", 19, instance)};
    return p;
}

// Covers sets nested two levels deep, a list that ends in an empty set, a null property and one
// without a type. The expected keys stand in the order of insertion, so the entries must keep that
// order and not sort by key.
SpbPayload propertiesAndMetaData() {
    SpbPropertySet leaf;
    leaf.entries.insert("k", property(11, true));
    SpbPropertySet nested;
    nested.entries.insert("leaf", property(20, leaf));
    SpbPropertySet props;
    props.entries.insert("a", property(3, qint64(-1)));
    props.entries.insert("set", property(20, nested));
    props.entries.insert("list", property(21, std::vector<SpbPropertySet>{leaf, SpbPropertySet()}));
    props.entries.insert("n", property(7, SpbValue(), true));
    props.entries.insert("f", property(9, 0.25));
    props.entries.insert("dt", property(13, utc(1700000000000)));
    // Without a type the kind of the value alone decides the field, here string_value, and no type
    // is written.
    props.entries.insert("s", property(std::nullopt, QStringLiteral("v")));
    SpbMetric m = metric("temp", 10, 21.5);
    m.properties = props;
    // The values are given by position: multi-part flag, content type, size, sequence number, file
    // name, file type, MD5 and description. The false flag is expected in the output too.
    m.metadata = SpbMetaData{false, "text/plain", 12, 1, "a.txt", "txt", "00ff", "d"};
    SpbPayload p;
    p.timestamp = 4;
    p.metrics = {m};
    return p;
}

// The whole text is compared, so an additional field would break the match as much as an absent
// one; protoc prints fields that the schema does not know by their number.
TEST_F(SparkplugInterop, ProtocDecodesTheRebirthCommand) {
    const ProcessRun decoded = protocDecode(SparkplugWriter::write(rebirth()));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
    EXPECT_EQ(decoded.out.toStdString(),
              "timestamp: 1700000000000\n"
              "metrics {\n"
              "  name: \"Node Control/Rebirth\"\n"
              "  datatype: 11\n"
              "  boolean_value: true\n"
              "}\n");
}

// The expected JSON states the raw protobuf fields, not the values they stand for. Negative
// numbers therefore appear as unsigned two's complement: -300 is 4294966996 in a 32-bit field, and
// -2 is 18446744073709551614 in a 64-bit one.
TEST_F(SparkplugInterop, PythonReadsWhatOurWriterWrites) {
    const struct {
        const char* name;
        SpbPayload payload;
        const char* json;
    } cases[] = {
        {"rebirth", rebirth(),
         R"({"timestamp": 1700000000000, "metrics": [{"name": "Node Control/Rebirth", "datatype": 11, "boolean_value": true}]})"},
        {"birth with every scalar type", scalarBirth(), R"({"timestamp": 1700000000000, "seq": 0, "metrics": [
            {"name": "i8", "datatype": 1, "int_value": 4294967291},
            {"name": "i16", "datatype": 2, "int_value": 4294966996},
            {"name": "i32", "datatype": 3, "int_value": 4294897296},
            {"name": "i64", "datatype": 4, "long_value": 18446744073709551614},
            {"name": "u8", "datatype": 5, "int_value": 200},
            {"name": "u16", "datatype": 6, "int_value": 60000},
            {"name": "u32", "datatype": 7, "int_value": 4000000000},
            {"name": "u64", "datatype": 8, "long_value": 18446744073709551615},
            {"name": "f", "datatype": 9, "float_value": 1.5},
            {"name": "d", "datatype": 10, "double_value": -2.25},
            {"name": "b", "datatype": 11, "boolean_value": true},
            {"name": "s", "datatype": 12, "string_value": "h\u00e9llo"},
            {"name": "dt", "datatype": 13, "long_value": 1700000000123},
            {"name": "text", "datatype": 14, "string_value": "t"},
            {"name": "uuid", "datatype": 15, "string_value": "u"},
            {"name": "bytes", "datatype": 17, "bytes_value": "0001ff"},
            {"name": "file", "datatype": 18, "bytes_value": "ff"},
            {"name": "flags", "alias": 9, "timestamp": 1700000000001, "datatype": 3, "is_historical": true,
             "is_transient": true, "is_null": true}]})"},
        {"data set", dataSet(), R"({"metrics": [{"name": "table", "datatype": 16, "dataset_value": {
            "num_of_columns": 7, "columns": ["i", "l", "f", "d", "b", "s", "t"], "types": [3, 4, 9, 10, 11, 12, 13],
            "rows": [
              {"elements": [{"int_value": 4294967295}, {"long_value": 18446744073709551611}, {"float_value": 0.5},
                            {"double_value": 2.5}, {"boolean_value": true}, {"string_value": "x"}, {"long_value": 7}]},
              {"elements": [{"int_value": 7}, {"long_value": 1099511627776}, {"float_value": -1.0},
                            {"double_value": 0.0}, {"boolean_value": false}, {"string_value": ""},
                            {"long_value": 18446744073709551609}]}]}}]})"},
        {"template with parameters", templateWithParameters(), R"({"metrics": [
            {"name": "motor", "datatype": 19, "template_value": {"version": "1.0",
              "metrics": [{"name": "speed", "datatype": 3, "int_value": 4294967292},
                          {"name": "on", "datatype": 11, "boolean_value": false}],
              "parameters": [{"name": "p", "type": 3, "int_value": 4294967293},
                             {"name": "q", "type": 12, "string_value": "s"},
                             {"name": "r", "type": 10, "double_value": 0.5},
                             {"name": "b", "type": 11, "boolean_value": true},
                             {"name": "u", "type": 8, "long_value": 9223372036854775808},
                             {"name": "f", "type": 9, "float_value": 0.25},
                             {"name": "w", "type": 6, "int_value": 65535},
                             {"name": "v", "type": 7, "long_value": 4294967295}],
              "is_definition": true}},
            {"name": "motor1", "datatype": 19, "template_value": {
              "metrics": [{"name": "speed", "datatype": 3, "int_value": 12}],
              "template_ref": "motor", "is_definition": false}}]})"},
        {"property sets, lists and metadata", propertiesAndMetaData(), R"({"timestamp": 4, "metrics": [
            {"name": "temp", "datatype": 10,
             "metadata": {"is_multi_part": false, "content_type": "text/plain", "size": 12, "seq": 1,
                          "file_name": "a.txt", "file_type": "txt", "md5": "00ff", "description": "d"},
             "properties": {"keys": ["a", "set", "list", "n", "f", "dt", "s"], "values": [
               {"type": 3, "int_value": 4294967295},
               {"type": 20, "propertyset_value": {"keys": ["leaf"], "values": [
                 {"type": 20, "propertyset_value": {"keys": ["k"], "values": [{"type": 11, "boolean_value": true}]}}]}},
               {"type": 21, "propertysets_value": {"propertyset": [
                 {"keys": ["k"], "values": [{"type": 11, "boolean_value": true}]}, {}]}},
               {"type": 7, "is_null": true},
               {"type": 9, "float_value": 0.25},
               {"type": 13, "long_value": 1700000000000},
               {"string_value": "v"}]},
             "double_value": 21.5}]})"},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = SparkplugWriter::write(c.payload);
        // Both sides are parsed JSON, so spacing and the order of keys do not count, but the order
        // of metrics, rows and elements does.
        EXPECT_EQ(pythonDecode(bytes), nlohmann::json::parse(c.json)) << c.name;
        const ProcessRun decoded = protocDecode(bytes);
        EXPECT_EQ(decoded.exitCode, 0) << c.name << ": " << decoded.err.toStdString();
        // Needs a first metric with a name, since the optional is dereferenced unchecked. The name
        // should be plain ASCII as well, because protoc escapes other bytes in its text output.
        EXPECT_TRUE(decoded.out.contains("name: \"" + c.payload.metrics.front().name->toUtf8() + "\"")) << c.name;
    }
}

// The opposite direction: Python builds the bytes and our reader decodes them. The expected
// payloads repeat by hand what sparkplug_peer.py builds under the same case names, so a change to
// one needs the same change to the other.
TEST_F(SparkplugInterop, OurReaderReadsWhatPythonBuilds) {
    SpbPayload scalars;
    scalars.timestamp = 1700000000000;
    scalars.seq = 7;
    // Unsigned 64-bit values that fit into qint64 are expected as such, like the 5 of u64; 1 << 63
    // and all ones do not fit and are given as quint64.
    scalars.metrics = {
        metric("i8", 1, qint64(-5)),          metric("i16", 2, qint64(-300)),
        metric("i32", 3, qint64(-70000)),     metric("i64", 4, qint64(-2)),
        metric("u8", 5, qint64(200)),         metric("u16", 6, qint64(60000)),
        metric("u32", 7, qint64(4000000000)), metric("u64", 8, qint64(5)),
        metric("u64top", 8, quint64(1) << 63), metric("u64max", 8, kAllOnes),
        metric("f", 9, 1.5),                  metric("d", 10, -2.25),
        metric("b", 11, true),                metric("s", 12, QStringLiteral("h\u00e9llo")),
        metric("dt", 13, utc(1700000000123)), metric("text", 14, QStringLiteral("t")),
        metric("uuid", 15, QStringLiteral("u")), metric("bytes", 17, QByteArray::fromHex("0001ff")),
    };
    // A null metric is read with an empty value but keeps its datatype, alias, timestamp and
    // flags.
    SpbMetric null = metric("null", 3, SpbValue());
    null.isNull = true;
    null.alias = 9;
    null.timestamp = 1700000000001;
    null.isHistorical = true;
    null.isTransient = true;
    scalars.metrics.push_back(null);

    using List = std::vector<SpbValue>;
    SpbPayload arrays;
    arrays.timestamp = 1;
    // The array datatypes 22 to 34, whose elements come together in one metric value. The nine
    // booleans need more than one byte of packed bits, the strings end with an empty one, and the
    // times include one before 1970.
    arrays.metrics = {
        metric("i8", 22, List{qint64(-1), qint64(2), qint64(-128)}),
        metric("i16", 23, List{qint64(-2), qint64(300)}),
        metric("i32", 24, List{qint64(-70000), qint64(5)}),
        metric("i64", 25, List{-(qint64(1) << 40), qint64(7)}),
        metric("u8", 26, List{qint64(255), qint64(0)}),
        metric("u16", 27, List{qint64(65535)}),
        metric("u32", 28, List{qint64(4294967295)}),
        metric("u64", 29, List{quint64(1) << 63, qint64(1)}),
        metric("f", 30, List{1.5, -0.25}),
        metric("d", 31, List{3.125}),
        metric("b", 32, List{true, false, true, true, false, false, false, false, true}),
        metric("s", 33, List{QStringLiteral("a"), QStringLiteral("bc"), QString()}),
        metric("dt", 34, List{utc(1700000000123), utc(-1)}),
    };

    SpbDataSet set;
    set.columns = {"i", "l", "f", "d", "b", "s"};
    set.types = {3, 4, 9, 10, 11, 12};
    set.rows = {{qint64(-1), qint64(-5), 0.5, 2.5, true, QStringLiteral("x")},
                {qint64(7), qint64(1) << 40, -1.0, 0.0, false, QString()}};
    // Expected for both dataset_unpacked and dataset_packed, so the two encodings must give the
    // same payload once read.
    SpbPayload table;
    table.timestamp = 2;
    table.metrics = {metric("table", 16, set)};

    SpbTemplate definition;
    definition.version = "1.0";
    definition.isDefinition = true;
    definition.metrics = {metric("speed", 3, qint64(-4)), metric("on", 11, false)};
    // The parameter l is a negative 64-bit number and u has just the top bit set: equal in width,
    // they must be told apart by their types, 4 and 8.
    definition.parameters = {SpbParameter{"p", 3, qint64(-3)},       SpbParameter{"q", 12, QStringLiteral("s")},
                             SpbParameter{"r", 10, 0.5},             SpbParameter{"f", 9, 0.25},
                             SpbParameter{"w", 6, qint64(65535)},    SpbParameter{"l", 4, qint64(-1)},
                             SpbParameter{"u", 8, quint64(1) << 63}, SpbParameter{"b", 11, true},
                             SpbParameter{"dt", 13, utc(1700000000000)}};
    SpbTemplate instance;
    instance.templateRef = "motor";
    instance.isDefinition = false;
    instance.metrics = {metric("speed", 3, qint64(12))};
    SpbPayload templates;
    templates.timestamp = 3;
    templates.metrics = {metric("motor", 19, definition), metric("motor1", 19, instance)};

    SpbPropertySet y;
    y.entries.insert("x", property(12, QStringLiteral("y")));
    SpbPropertySet k;
    k.entries.insert("k", property(11, true));
    // Holds one nested set, a list with an empty set at its end and a null property, so neither an
    // empty set nor a null may be dropped in reading.
    SpbPropertySet props;
    props.entries.insert("a", property(3, qint64(-1)));
    props.entries.insert("ps", property(20, y));
    props.entries.insert("list", property(21, std::vector<SpbPropertySet>{k, SpbPropertySet()}));
    props.entries.insert("n", property(7, SpbValue(), true));
    props.entries.insert("f", property(9, 0.25));
    props.entries.insert("dt", property(13, utc(1700000000000)));
    SpbMetric temp = metric("temp", 10, 21.5);
    temp.metadata = SpbMetaData{false, "text/plain", 12, 1, "a.txt", "txt", "00ff", "d"};
    temp.properties = props;
    SpbPayload properties;
    properties.timestamp = 4;
    properties.metrics = {temp};

    const struct {
        const char* name;
        SpbPayload expected;
    } cases[] = {
        {"scalars", scalars},
        {"arrays", arrays},
        {"dataset_unpacked", table},
        {"dataset_packed", table},
        {"template", templates},
        {"properties", properties},
    };
    for (const auto& c : cases) {
        const SpbPayload read = SparkplugReader::read(pythonBuilt(QString::fromLatin1(c.name)));
        // Stops here when the counts differ, because the loop below indexes the expected metrics
        // by the positions of those read.
        ASSERT_EQ(read.metrics.size(), c.expected.metrics.size()) << c.name;
        // Comparing metric by metric names the one that differs; the comparison of the whole
        // payloads afterwards adds the timestamp, the sequence number and the other outer fields.
        for (std::size_t i = 0; i < read.metrics.size(); ++i) EXPECT_EQ(read.metrics[i], c.expected.metrics[i]) << c.name << " " << i;
        EXPECT_EQ(read, c.expected) << c.name;
    }
}

// Reads and rewrites each of Python's messages and lets Python judge whether the two are equal.
// The bytes are not compared here, so the writer is free to encode an equal message differently.
TEST_F(SparkplugInterop, ReadingAndWritingBackGivesPythonTheSameMessage) {
    for (const char* name : {"scalars", "arrays", "dataset_unpacked", "dataset_packed", "template", "properties"}) {
        const QByteArray original = pythonBuilt(QString::fromLatin1(name));
        // The file is rewritten for each case, and the peer has finished with it before the next
        // one begins.
        save(QStringLiteral("back.bin"), SparkplugWriter::write(SparkplugReader::read(original)));
        const ProcessRun equal = peer({QStringLiteral("equal"), path(QString::fromLatin1(name) + QStringLiteral(".bin")),
                                path(QStringLiteral("back.bin"))});
        EXPECT_EQ(equal.exitCode, 0) << name << "\n" << equal.err.toStdString();
    }
}

}  // namespace sparkplug_interop_test
