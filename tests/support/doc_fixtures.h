/*
 * Builds documentation as JSON in code: one part assembles a single document full of edge cases,
 * the other makes a node from an index, so that a benchmark can have as many as it likes. Both
 * depend on nothing but their arguments, with no clock and no random values, so equal calls give
 * equal JSON. The JSON type keeps keys in the order they are written, so moving a key here also
 * moves it in a dump.
 */
#pragma once

// Documentations in their JSON form that several tests and benchmarks use:
// one that holds everything the documentation can hold, and the nodes of the
// export and import benchmarks.

#include "app/common/utils/json_qt.h"

#include <string>

namespace doc_fixtures {

using Json = ordered_json;

// The extra keys land on the node beside path and topic, not inside the topic, and come after
// both. An extra key named path or topic would replace the value set first.
inline Json topic(const std::string& path, const Json& described, const Json& extra = Json::object()) {
    Json node = {{"path", path}, {"topic", described}};
    for (const auto& [k, v] : extra.items()) node[k] = v;
    return node;
}

// Everything the documentation can hold, for the checks against the
// published schema.
inline Json richDocumentation() {
    // This schema serves twice, as the documented one and as the observed one of the same topic.
    // It holds values that are easy to change in writing: numbers that may be printed with an
    // exponent (1e-07, 1e15), boolean words with capitals and spaces, and required names that are
    // neither sorted nor all among the properties.
    const Json schema = {{"type", "object"},
                         {"description", "A reading"},
                         {"properties",
                          {{"value", {{"type", "number"}, {"unit", "°C"}, {"minimum", -40.0}, {"maximum", 1e-07}}},
                           {"state", {{"type", "string"}, {"enumValues", {"on", "off"}}}},
                           {"flag", {{"type", "boolean"}, {"enumValues", {"TRUE", " Yes "}}}},
                           {"nothing", {{"type", "nullValue"}}},
                           {"any", {{"type", "mixed"}}},
                           {"items", {{"type", "array"}, {"items", {{"type", "integer"}, {"minimum", 1e15}}}}}}},
                         {"required", {"value", "B", "a"}}};
    // The second payload is not JSON although the topic's format says so, and it holds control
    // characters, which a JSON text must escape below 0x20. Note, topic and capture time each
    // appear on one example only, so their absence is covered too.
    const Json examples = {{{"payload", "{\"value\": 21.5, \"state\": \"on\"}"}, {"note", "Normal"}},
                           {{"payload", "not json\u001b\u0007\u007f"}},
                           {{"payload", "{\"value\": 3}"}, {"topic", "plant/north/line/1"}, {"capturedAt", "2026-12-01T10:00:00.000Z"}}};
    // Two nodes use these links. A url may be free text or empty, and the last one has characters
    // that a writer could be tempted to escape.
    const Json links = {{{"label", "Wiki"}, {"url", "see wiki"}},
                        {{"label", ""}, {"url", ""}},
                        {{"label", "Datasheet"}, {"url", "https://example.com/datasheet?a=1&b=2"}}};
    // In these braces a list made only of pairs that start with a string becomes an object,
    // anything else an array. A list with one object therefore needs one more pair of braces, as
    // parameters shows, and an empty array has to be spelled out. The texts hold what YAML gives a
    // meaning to: a colon, quotes, a space before #, a final line break and U+0085. Tags repeat on
    // purpose of order and count, and temp with and without a final slash are two different MQTT
    // topics.
    return Json{
        {"revision", 3},
        {"title", "Plant: \"north\" # 1"},
        {"description", "Line one\nLine two\n\n- item\n"},
        {"owner", "Ops \u0085 team"},
        {"nodes",
         {{{"path", "plant"}, {"title", "Plant"}, {"links", links}, {"tags", {"x", "x"}},
           {"parameters", Json::array()}},
          {{"path", "plant/{site}"}, {"description", "Sites"},
           {"parameters", {{{"name", "site"}, {"pattern", "^[a-z]+$"}, {"examples", {"north", "south"}}}}}},
          topic("plant/{site}/line/{lineNo}",
                {{"payload", {{"format", "json"}, {"schema", schema}, {"examples", examples}, {"encoding", "UTF-8"}}},
                 {"qos", "atLeastOnce"},
                 {"retain", "always"},
                 {"interval", {{"kind", "periodicAndOnChange"}, {"nominalMs", 1000}, {"staleAfterMs", 5000}}},
                 {"mqtt5",
                  {{"contentType", "application/json"},
                   {"utf8Payload", true},
                   {"messageExpirySeconds", 3600},
                   {"responseTopic", "plant/reply"},
                   {"correlationData", "request id"},
                   {"userProperties", {{{"key", "source"}, {"description", "who"}, {"example", "plc-1"}}}}}},
                 {"producers", {"PLC"}},
                 {"consumers", {"SCADA", "Historian"}},
                 {"accessNotes", "Read: everyone\r\nWrite: PLC"},
                 {"sensitivity", "personal"},
                 {"lastWill", true}},
                {{"title", "Line status"},
                 {"description", "Status of a line"},
                 {"status", "deprecated"},
                 {"replacedBy", "plant/{site}/lines/{lineNo}"},
                 {"owner", "Line team"},
                 {"tags", {"status", "line", "status"}},
                 {"links", links},
                 {"parameters", {{{"name", "site"}, {"description", "Site name"}, {"pattern", "^[a-z]+$"}}}},
                 {"observed",
                  {{"from", "2026-12-01T10:00:00.000Z"},
                   {"to", "2026-12-01T11:00:00.000Z"},
                   {"messages", 12},
                   {"qosCounts", {{"1", 12}}},
                   {"formats", {{"json", 12}}},
                   {"schema", schema},
                   {"fieldPresence", {{"$.value", 1.0}}},
                   {"lastPayload", "{\"value\": 3}"}}}}),
          topic("plant/{site}/temp", {{"payload", {{"format", "number"}, {"unit", "°C"}, {"min", -40.0}, {"max", 125.5},
                                                   {"allowedValues", {"1", "2.5"}}}},
                                      {"qos", "exactlyOnce"}, {"retain", "mixed"}}),
          topic("plant/{site}/temp/", {{"payload", {{"format", "boolean"}, {"allowedValues", {"true"}}}}, {"retain", "never"}}),
          topic("plant/raw", {{"payload", {{"format", "binary"}}}, {"mqtt5", {{"utf8Payload", false}}}}),
          topic("plant/image", {{"payload", {{"format", "image"}}}}),
          topic("plant/pos", {{"payload", {{"format", "gnss"}}}}),
          topic("plant/none", {{"payload", {{"format", "empty"}}}}),
          topic("plant/text", {{"payload", {{"format", "string"}, {"examples", {{{"payload", "Yes"}}, {{"payload", "1.0"}}}}}}}),
          topic("plant/unknown", Json::object()),
          topic("$SYS/broker/uptime", {{"payload", {{"format", "number"}}}})}}};
}

// A documentation like the benchmark's (schemas, examples, observed facts,
// namespaces), exported as YAML and JSON: the texts are pinned by their
// digests, so a faster writer must give the very same bytes.
inline Json benchNode(int i) {
    // There are 50 sites, taken in turn: node 57 belongs to site7, as do nodes 7 and 107.
    const std::string site = "site" + std::to_string(i % 50);
    // Every tenth node is a namespace without a topic: 120 gives plant/site20/area120. The area
    // number is the index itself, so paths do not repeat.
    if (i % 10 == 0) {
        return Json{{"path", "plant/" + site + "/area" + std::to_string(i)},
                    {"title", "Area " + std::to_string(i)},
                    {"description", "Everything of area " + std::to_string(i) + ".\nSecond line."},
                    {"tags", {"area", "plant"}}};
    }
    const Json schema = {
        {"type", "object"},
        {"description", "A reading of sensor " + std::to_string(i)},
        {"properties",
         {{"value", {{"type", "number"}, {"unit", "°C"}, {"minimum", -40.0}, {"maximum", 125.5}}},
          {"state", {{"type", "string"}, {"enumValues", {"on", "off", "fault"}}}},
          {"ts", {{"type", "string"}, {"format", "date-time"}}},
          {"tags", {{"type", "array"}, {"items", {{"type", "string"}}}}},
          {"meta", {{"type", "object"}, {"properties", {{"fw", {{"type", "string"}}}, {"id", {{"type", "integer"}}}}}}}}},
        {"required", {"value", "ts"}}};
    // The value runs from 20.5 to 26.5, so for an index from 0 up it has two digits before the
    // point and the payload stays 80 bytes long, the sizeMin given below. Node 57 gets 57 % 7 = 1
    // and so 21.5. The text has to fit the schema above; meta is left out, as it is not required.
    const std::string payload = "{\"value\": " + std::to_string(20 + i % 7) +
                                ".5, \"state\": \"on\", \"ts\": \"2026-12-01T10:00:00Z\", \"tags\": [\"a\", \"b\"]}";
    // The path keeps the {site} placeholder, while the instance and the last topic carry the real
    // site, which must match the parameter's pattern. The observed numbers fit together: one
    // message every 1000 ms for an hour makes 3600, the count repeated under QoS 1 and json. As
    // the exported texts are compared by digest, a change to any word, number or key order here
    // changes the expected digests as well.
    return Json{
        {"path", "plant/{site}/line" + std::to_string(i) + "/status"},
        {"title", "Line " + std::to_string(i)},
        {"description", "Status of line " + std::to_string(i) + "\n\n- one\n- two\n"},
        {"status", "stable"},
        {"tags", {"line", "status"}},
        {"links", {{{"label", "Datasheet"}, {"url", "https://example.com/datasheet/" + std::to_string(i)}}}},
        {"parameters", {{{"name", "site"}, {"description", "Site"}, {"pattern", "^site[0-9]+$"}, {"examples", {site}}}}},
        {"topic",
         {{"payload", {{"format", "json"}, {"schema", schema}, {"examples", {{{"payload", payload}, {"note", "Normal"}}}}}},
          {"qos", "atLeastOnce"},
          {"retain", "always"},
          {"interval", {{"kind", "periodic"}, {"nominalMs", 1000}, {"staleAfterMs", 5000}}},
          {"mqtt5", {{"contentType", "application/json"}, {"messageExpirySeconds", 60}}},
          {"producers", {"PLC " + std::to_string(i)}},
          {"consumers", {"SCADA"}}}},
        {"observed",
         {{"from", "2026-12-01T10:00:00.000Z"},
          {"to", "2026-12-01T11:00:00.000Z"},
          {"messages", 3600},
          {"instanceCount", 2},
          {"instances", {"plant/" + site + "/line" + std::to_string(i) + "/status"}},
          {"parameterValues", {{"site", {site}}}},
          {"qosCounts", {{"1", 3600}}},
          {"interval", {{"kind", "periodic"}, {"medianMs", 1000}, {"p10Ms", 990}, {"p90Ms", 1010}, {"rate", 1.0}}},
          {"sizeMin", 80},
          {"sizeMax", 90},
          {"sizeAverage", 85.5},
          {"formats", {{"json", 3600}}},
          {"schema", schema},
          {"fieldPresence", {{"$.value", 1.0}, {"$.state", 1.0}, {"$.ts", 1.0}}},
          {"lastPayload", payload},
          {"lastTopic", "plant/" + site + "/line" + std::to_string(i) + "/status"},
          {"lastPayloadAt", "2026-12-01T10:59:59.000Z"}}}};
}

}  // namespace doc_fixtures
