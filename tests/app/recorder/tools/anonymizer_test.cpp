/*
 * Checks how an Anonymizer rewrites the topic, payload and properties of a message, how an
 * AnonymizeRule reports its problems and turns into JSON and back, and how RecordingEditor applies
 * rules to a whole recording. Most tests build rules with the small helpers, pass one message
 * through apply() and compare the result. The text that hash() gives differs from one Anonymizer
 * to the next, so a test that needs two equal hashes takes both from the same instance. Only the
 * last test writes recordings, through a TempLibrary.
 */
#include "app/recorder/tools/anonymizer.h"

#include "app/recorder/tools/recording_editor.h"
#include "editor_fixtures.h"
#include "vlm_kit/src/service/errors.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace anonymizer_test {

using editor_test::Content;
using editor_test::describe;
using editor_test::markerEntry;
using editor_test::msgEntry;
using editor_test::TempLibrary;
using test_support::runTask;

// Fills just these three fields and leaves the others at their defaults. A jitterNumber rule made
// this way has no percent, so the tests that need one set it afterwards.
AnonymizeRule rule(const QString& filter, AnonymizeTarget target, AnonymizeAction action) {
    AnonymizeRule r;
    r.topicFilter = filter;
    r.target = target;
    r.action = action;
    return r;
}

// Uses the filter "#", which matches every topic except those that start with "$". Without a value
// the rule still works for mask, hash and remove, which need none.
AnonymizeRule pathRule(const QString& path, AnonymizeAction action, std::optional<QString> value = std::nullopt) {
    AnonymizeRule r = rule("#", AnonymizeTarget::jsonPath, action);
    r.jsonPath = path;
    r.value = value;
    return r;
}

// Levels count from zero: in a/b/c, level 1 is b. A fixed rule without a value puts empty text in
// place of the level.
AnonymizeRule levelRule(int level, AnonymizeAction action, std::optional<QString> value = std::nullopt) {
    AnonymizeRule r = rule("#", AnonymizeTarget::topicLevel, action);
    r.level = level;
    r.value = value;
    return r;
}

// The offset is the same for all messages made here, as none of these tests depends on the time of
// a message.
RecordedMessage msg(const QString& topic, const QByteArray& payload) { return recording_test::message(5, topic, payload); }

// In MQTT a wildcard at the start of a filter does not match topics that begin with "$", so
// neither rule concerns $SYS/broker/uptime.
TEST(Anonymizer, NoMatchingRuleGivesTheSameMessage) {
    Anonymizer a({rule("other/#", AnonymizeTarget::wholePayload, AnonymizeAction::mask),
                  rule("#", AnonymizeTarget::wholePayload, AnonymizeAction::mask)});
    const RecordedMessage m = msg("$SYS/broker/uptime", "12");
    const RecordedMessage out = a.apply(m);
    EXPECT_EQ(out, m);
    // Equal bytes would not be enough here: sharing the buffer shows that the payload was neither
    // decoded nor copied.
    EXPECT_TRUE(out.payload.isSharedWith(m.payload));
    // The counterpart: the second rule does match an ordinary topic, so the message above was left
    // alone because of its topic and not because the rules do nothing.
    EXPECT_EQ(a.apply(msg("a/b", "12")).payload, "**");
}

// A level beyond the end changes nothing, as level 3 of a/b. Removing a level takes its slash
// along, so a/b/c becomes a/c, and removing the only level leaves an empty topic.
TEST(Anonymizer, TopicLevels) {
    struct Case {
        QString topic;
        AnonymizeRule rule;
        // A mask has one star per character: bcd gives ***, and the empty level of a//c stays
        // empty. A slash inside a fixed value becomes an underscore, x/y giving x_y, so that the
        // replacement cannot add a level to the topic.
        QString result;
    } cases[] = {
        {"a/b", levelRule(3, AnonymizeAction::mask), "a/b"},
        {"a", levelRule(0, AnonymizeAction::remove), ""},
        {"a/b/c", levelRule(1, AnonymizeAction::remove), "a/c"},
        {"a/b/c", levelRule(1, AnonymizeAction::fixed, "x/y"), "a/x_y/c"},
        {"a//c", levelRule(1, AnonymizeAction::mask), "a//c"},
        {"a/bcd", levelRule(1, AnonymizeAction::mask), "a/***"},
        {"a/42", levelRule(1, AnonymizeAction::fixed), "a/"},
    };
    for (const Case& c : cases) {
        Anonymizer a({c.rule});
        EXPECT_EQ(a.apply(msg(c.topic, "p")).topic, c.result) << c.topic.toStdString();
    }
}

// A rule for the whole payload decodes it as UTF-8, acts on the text and encodes it again, even if
// the action finds nothing to change. Here the jitter meets text that is no number, and yet the
// bytes differ afterwards.
TEST(Anonymizer, WholePayloadRulesAlwaysReencode) {
    RecordedMessage bad = msg("t", QByteArray("\xff", 1));
    bad.truncated = true;
    // Stands for a message that was 50 bytes long and of which just one byte was recorded.
    bad.payloadLength = 50;
    Anonymizer jitter({[] {
        AnonymizeRule r = rule("#", AnonymizeTarget::wholePayload, AnonymizeAction::jitterNumber);
        r.percent = 10;
        return r;
    }()});
    const RecordedMessage out = jitter.apply(bad);
    // The byte 0xff is not valid UTF-8, so decoding turns it into the replacement character
    // U+FFFD, which takes three bytes when encoded.
    EXPECT_EQ(out.payload, "\xef\xbf\xbd");
    // The new payload is complete in itself, so the flag is cleared and the length becomes that of
    // the new bytes, 3 instead of 50.
    EXPECT_FALSE(out.truncated);
    EXPECT_EQ(out.payloadLength, 3);
    EXPECT_EQ(out.offsetMicros, bad.offsetMicros);

    Anonymizer twice({rule("#", AnonymizeTarget::wholePayload, AnonymizeAction::hash),
                      rule("#", AnonymizeTarget::wholePayload, AnonymizeAction::mask)});
    // Rules act in list order, each on the result of the one before. The hash of "secret" has 12
    // characters, hence 12 stars; the mask alone would give 6, and the reverse order would end in
    // hex digits.
    EXPECT_EQ(twice.apply(msg("t", "secret")).payload, "************");
    Anonymizer wide({rule("#", AnonymizeTarget::wholePayload, AnonymizeAction::mask)});
    // The mask counts UTF-16 units as QString does: one for the letter and two for the emoji,
    // whose four bytes lie outside the basic plane, so three stars in all.
    EXPECT_EQ(wide.apply(msg("t", "a\xf0\x9f\x98\x80")).payload, "***");
}

// When a path rule acts, the document is written again in compact form, which is why the space
// after the comma in the array case is gone. When it does not act, the original bytes stay, spaces
// included.
TEST(Anonymizer, JsonPathRules) {
    struct Case {
        QByteArray payload;
        // A masked value becomes a JSON string with one star per character of its text: 1234 gives
        // "****", and the whole document {"a":1} gives seven. A fixed value takes the type of what
        // it replaces if it can: "0" becomes the number 0 in place of 5 but the string "0" in
        // place of "x", while "n/a" is a string even where a number stood.
        AnonymizeRule rule;
        // Removing the root leaves an empty payload, not null or {}. Jitter passes over true,
        // since that is no number.
        QByteArray result;
    } cases[] = {
        {R"({"a":1234,"b":2})", pathRule("$.a", AnonymizeAction::mask), R"({"a":"****","b":2})"},
        {R"({"a":5})", pathRule("$.a", AnonymizeAction::fixed, "0"), R"({"a":0})"},
        {R"({"a":5})", pathRule("$.a", AnonymizeAction::fixed, "n/a"), R"({"a":"n/a"})"},
        {R"({"a":"x"})", pathRule("$.a", AnonymizeAction::fixed, "0"), R"({"a":"0"})"},
        {R"({"a":1, "b":[1,2,3]})", pathRule("$.b[1]", AnonymizeAction::remove), R"({"a":1,"b":[1,3]})"},
        {R"({"a":1})", pathRule("$", AnonymizeAction::remove), ""},
        {R"({"a":1})", pathRule("$", AnonymizeAction::mask), R"("*******")"},
        {R"({"a":true})", [] { AnonymizeRule r = pathRule("$.a", AnonymizeAction::jitterNumber); r.percent = 10; return r; }(),
         R"({"a":true})"},
        // Rules that do not act leave the bytes as they were.
        {R"({ "a" : 1 })", pathRule("$.missing", AnonymizeAction::mask), R"({ "a" : 1 })"},
        {R"({ "a" : [1] })", pathRule("$.a[3]", AnonymizeAction::remove), R"({ "a" : [1] })"},
        {"not json", pathRule("$.a", AnonymizeAction::mask), "not json"},
        {QByteArray("{\"a\":\"\xff\"}"), pathRule("$.a", AnonymizeAction::mask), QByteArray("{\"a\":\"\xff\"}")},
    };
    for (const Case& c : cases) {
        Anonymizer a({c.rule});
        RecordedMessage m = msg("t", c.payload);
        const RecordedMessage out = a.apply(m);
        EXPECT_EQ(out.payload, c.result) << c.payload.toStdString();
        // The length has to follow the payload in both outcomes, rewritten or left alone.
        EXPECT_EQ(out.payloadLength, c.result.size());
    }
    // The text is valid JSON and holds $.a, so it is the truncated flag alone that keeps the rule
    // from acting.
    RecordedMessage truncated = msg("t", R"({"a":1})");
    truncated.truncated = true;
    truncated.payloadLength = 900;
    const RecordedMessage out = Anonymizer({pathRule("$.a", AnonymizeAction::mask)}).apply(truncated);
    EXPECT_EQ(out.payload, truncated.payload);
    // Unlike after a rule for the whole payload, the flag and the original length of 900 survive,
    // because the bytes are still the recorded part.
    EXPECT_TRUE(out.truncated);
    EXPECT_EQ(out.payloadLength, 900);

    // Building the Anonymizer and applying it are in one expression, so this holds whichever of
    // the two reads the path and throws.
    EXPECT_THROW(Anonymizer({pathRule("$..[", AnonymizeAction::mask)}).apply(msg("t", "{}")), FormatException);
}

// With 10 percent, 100 may become anything from 90 to 110. The results are random, so the test
// draws many and checks the bounds of each one, not exact values.
TEST(Anonymizer, JitterStaysInItsRange) {
    AnonymizeRule whole = rule("#", AnonymizeTarget::wholePayload, AnonymizeAction::jitterNumber);
    whole.percent = 10;
    Anonymizer a({whole});
    QSet<QByteArray> distinct;
    for (int i = 0; i < 300; ++i) {
        const QByteArray integer = a.apply(msg("t", "100")).payload;
        bool ok = false;
        const int v = integer.toInt(&ok);
        // An integer has to stay an integer: text such as 97.3 would fail to convert here.
        ASSERT_TRUE(ok) << integer.toStdString();
        EXPECT_GE(v, 90);
        EXPECT_LE(v, 110);
        distinct.insert(integer);
        const QByteArray real = a.apply(msg("t", " 100.0 ")).payload;
        // A number written with a decimal point keeps one, and the spaces around it do not stop it
        // from being read as a number.
        ASSERT_TRUE(real.contains('.')) << real.toStdString();
        const double d = real.toDouble(&ok);
        ASSERT_TRUE(ok);
        EXPECT_GE(d, 90.0);
        // The upper end is excluded for reals, whereas the integer above may reach 110.
        EXPECT_LT(d, 110.0);
    }
    // Guards against a jitter that returns its input or a constant, which would pass every range
    // check. There are 21 possible integers and 300 draws, so more than 5 different ones are
    // practically certain.
    EXPECT_GT(distinct.size(), 5);
    // 0x10 is read as 16, and 10 percent below that is 14.4. Had the text been left as it was,
    // toInt() in base 10 would fail and give 0, so this also shows that the result is written in
    // decimal.
    EXPECT_EQ(a.apply(msg("t", "0x10")).payload.toInt() >= 14, true);
    EXPECT_EQ(a.apply(msg("t", "word")).payload, "word");
}

// Within one instance equal inputs keep equal hashes, so related messages can still be matched. A
// second instance gives another hash for the same input, so two anonymized copies cannot be linked
// by it.
TEST(Anonymizer, OneHashWithinARunAnotherInTheNext) {
    Anonymizer first({});
    const QString h = first.hash("device-17");
    // Twelve lower-case hex digits, the length that the star count in the hash and mask test
    // relies on.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}$").match(h).hasMatch());
    EXPECT_EQ(first.hash("device-17"), h);
    EXPECT_NE(first.hash("device-18"), h);
    Anonymizer second({});
    EXPECT_NE(second.hash("device-17"), h);
}

// Properties are changed only if the second constructor argument is true. The action of the
// payload rule then applies to the correlation data and the values of the user properties too.
TEST(Anonymizer, PropertiesOnRequest) {
    RecordedMessage m = msg("t", "x");
    MqttMessageProperties p;
    p.correlationData = QByteArray("id");
    p.contentType = QStringLiteral("text/plain");
    p.userProperties = {{"user", "alice"}, {"site", "berlin"}};
    m.properties = p;
    const AnonymizeRule masking = rule("#", AnonymizeTarget::wholePayload, AnonymizeAction::mask);
    // The payload of this message is masked, but its properties come through equal to the
    // originals.
    EXPECT_EQ(Anonymizer({masking}).apply(m).properties, p);
    const RecordedMessage out = Anonymizer({masking}, true).apply(m);
    EXPECT_EQ(out.properties->correlationData, QByteArray("****"));  // "aWQ=" masked
    // The content type is left readable even when the properties are asked for.
    EXPECT_EQ(out.properties->contentType, p.contentType);
    ASSERT_EQ(out.properties->userProperties.size(), 2);
    // Names of user properties stay and just the values are masked, one star per character: 5 for
    // alice, 6 for berlin.
    EXPECT_EQ(out.properties->userProperties[0].name, "user");
    EXPECT_EQ(out.properties->userProperties[0].value, "*****");
    EXPECT_EQ(out.properties->userProperties[1].value, "******");
}

TEST(Anonymizer, AResponseTopicGoesThroughTheTopicRulesLikeATopic) {
    AnonymizeRule users = levelRule(1, AnonymizeAction::hash);
    // Matches topics of exactly two levels, so it covers both the request and the reply topic, but
    // not one of three levels.
    users.topicFilter = QStringLiteral("+/+");
    const AnonymizeRule other = rule("never/#", AnonymizeTarget::topicLevel, AnonymizeAction::remove);
    RecordedMessage m = msg("requests/alice-smith", "x");
    MqttMessageProperties p;
    p.responseTopic = QStringLiteral("reply/alice-smith");
    m.properties = p;
    // Without the properties asked for, the response topic stays.
    EXPECT_EQ(Anonymizer({users, other}).apply(m).properties->responseTopic, QStringLiteral("reply/alice-smith"));
    Anonymizer a({users, other}, true);
    const RecordedMessage out = a.apply(m);
    // Everything after the first slash, which in a two-level topic is the hashed level alone.
    const QString hashed = out.topic.section(QLatin1Char('/'), 1);
    EXPECT_NE(hashed, QStringLiteral("alice-smith"));
    // The same name becomes the same text in both: replies still pair with requests.
    EXPECT_EQ(out.properties->responseTopic, QStringLiteral("reply/") + hashed);
    // A response topic that no topic rule matches, or that the rules leave
    // as it was, is replaced whole: it never stays in clear.
    const struct {
        // Printed when a case fails, to tell which one it was.
        const char* what;
        QList<AnonymizeRule> rules;
        QString topic;
        QString responseTopic;
    } whole[] = {
        {"no rule matches it", {users, other}, m.topic, QStringLiteral("replies/deep/alice-smith")},
        {"the rule for the message's topic does not match it", {[] {
                                                                     // Matches the message on rec/1 but not its response
                                                                     // topic, which starts with reply/. The response
                                                                     // topic must not stay readable just because the rule
                                                                     // is written for another topic.
                                                                     AnonymizeRule r = levelRule(1, AnonymizeAction::mask);
                                                                     r.topicFilter = QStringLiteral("rec/#");
                                                                     return r;
                                                                 }()},
         QStringLiteral("rec/1"), QStringLiteral("reply/alice/secret1")},
        {"a payload rule of the message", {rule("requests/#", AnonymizeTarget::wholePayload, AnonymizeAction::mask)}, m.topic,
         QStringLiteral("reply/alice-smith")},
        {"a level rule that changes nothing", {[] {
                                                    // Neither topic has a level 5, so the rule matches
                                                    // both and changes neither.
                                                    AnonymizeRule r = levelRule(5, AnonymizeAction::mask);
                                                    r.topicFilter = QStringLiteral("#");
                                                    return r;
                                                }()},
         m.topic, QStringLiteral("reply/alice-smith")},
    };
    for (const auto& c : whole) {
        RecordedMessage request = msg(c.topic, "x");
        MqttMessageProperties q;
        q.responseTopic = c.responseTopic;
        request.properties = q;
        // Kept in a variable because the expected text below must come from the same instance that
        // rewrote the message.
        Anonymizer anonymizer(c.rules, true);
        const QString out = *anonymizer.apply(request).properties->responseTopic;
        // The response topic is hashed as one text, slashes included, so not even its number of
        // levels can be told from the result.
        EXPECT_EQ(out, anonymizer.hash(c.responseTopic)) << c.what;
        EXPECT_FALSE(out.contains(QStringLiteral("alice"))) << c.what;
    }
    // A message that no rule concerns keeps its response topic, as its topic.
    RecordedMessage untouched = msg("status/ok", "x");
    untouched.properties = p;
    EXPECT_EQ(Anonymizer({other}, true).apply(untouched).properties->responseTopic, QStringLiteral("reply/alice-smith"));
}

// Covers problem(), the JSON form of a single rule and the text of a rules file, both written and
// read.
TEST(AnonymizeRule, ProblemsJsonFormAndRulesFiles) {
    struct Case {
        AnonymizeRule rule;
        // The name of the field at fault, or nothing for a usable rule. A field is checked only
        // where the target or action needs it: the broken path of the whole-payload rule further
        // down is no problem, since that target does not use it.
        std::optional<QString> problem;
    } cases[] = {
        {rule(" ", AnonymizeTarget::wholePayload, AnonymizeAction::hash), "topicFilter"},
        {rule("$share/g/a", AnonymizeTarget::wholePayload, AnonymizeAction::hash), "topicFilter"},
        {rule("a/#/b", AnonymizeTarget::wholePayload, AnonymizeAction::hash), "topicFilter"},
        {rule("a", AnonymizeTarget::jsonPath, AnonymizeAction::hash), "jsonPath"},
        {pathRule("$..[", AnonymizeAction::hash), "jsonPath"},
        {rule("a", AnonymizeTarget::topicLevel, AnonymizeAction::hash), "level"},
        {levelRule(-1, AnonymizeAction::hash), "level"},
        {pathRule("$.a", AnonymizeAction::jitterNumber), "percent"},
        {[] { AnonymizeRule r = rule("a/+", AnonymizeTarget::wholePayload, AnonymizeAction::hash); r.jsonPath = "$..["; return r; }(),
         std::nullopt},
        {levelRule(0, AnonymizeAction::mask), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rule.problem(), c.problem) << c.rule.toJson().dump();

    AnonymizeRule j = pathRule("$.a", AnonymizeAction::jitterNumber);
    j.percent = 10;
    // Every key is written in a fixed order, with null for those not set, and percent as a real
    // even when it is whole.
    EXPECT_EQ(j.toJson().dump(),
              R"({"topicFilter":"#","target":"jsonPath","jsonPath":"$.a","level":null,"action":"jitterNumber","value":null,"percent":10.0})");
    const QList<AnonymizeRule> rules = {j, levelRule(2, AnonymizeAction::fixed, "x")};
    const QString file = AnonymizeRule::encodeList(rules);
    EXPECT_TRUE(file.startsWith("[\n  {\n    \"topicFilter\": \"#\",")) << file.toStdString();
    // Reading back what was written must give equal rules, including the fields that are unset.
    EXPECT_EQ(AnonymizeRule::decodeList(file), rules);
    EXPECT_EQ(toString(AnonymizeTarget::wholePayload), "AnonymizeTarget.wholePayload");
    EXPECT_EQ(toString(AnonymizeAction::jitterNumber), "AnonymizeAction.jitterNumber");
    // A fractional level is cut, not rounded, so 2.9 gives 2. The keys missing from this text are
    // simply left unset.
    EXPECT_EQ(AnonymizeRule::fromJson(ordered_json::parse(R"({"topicFilter":"a","target":"topicLevel","level":2.9,"action":"mask"})")).level, 2);

    // An empty list is a valid file, although the editor refuses to anonymize with it.
    EXPECT_TRUE(AnonymizeRule::decodeList("[]").isEmpty());
    struct Bad {
        const char* text;
        // Just the beginning is compared, so the detail that follows it is free to vary. The cases
        // are no list, an entry that is no object, an unknown target, a level given as text and a
        // rule without topicFilter.
        const char* messageStart;
    } bad[] = {{"{}", "An anonymize rules file holds a JSON list of rules"},
               {"[1]", "Invalid anonymize rule: "},
               {R"([{"topicFilter":"a","target":"x","action":"mask"}])", "Invalid anonymize rule: "},
               {R"([{"topicFilter":"a","target":"jsonPath","action":"mask","level":"1"}])", "Invalid anonymize rule: "},
               {R"([{"target":"jsonPath","action":"mask"}])", "Invalid anonymize rule: "}};
    for (const Bad& b : bad) {
        try {
            AnonymizeRule::decodeList(b.text);
            // Reached only if decodeList accepted the text.
            ADD_FAILURE() << b.text;
        } catch (const FormatException& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(b.messageStart)) << e.what();
        }
    }
    // Text that is not JSON at all gives the same exception type as a wrong rule, so a caller
    // needs to catch only one.
    EXPECT_THROW(AnonymizeRule::decodeList("[ nope"), FormatException);
}

TEST(RecordingEditorAnonymize, EveryMessageThroughOneAnonymizerMarkersAndHeaderUnchanged) {
    TempLibrary lib;
    Content c;
    c.entries = {msgEntry(1, "site/dev1/t", R"({"user":"alice","v":1})"), markerEntry(2, "connectionLost"),
                 msgEntry(3, "site/dev2/t", R"({"user":"alice","v":2})"), msgEntry(4, "other", "kept")};
    c.durationMicros = 10;
    c.bookmarks = {Bookmark{2, "here"}};
    const RecordingInfo source = lib.write("src", c);
    RecordingEditor editor(*lib.library);
    const RecordingInfo anon = runTask(editor.anonymize(
        source, {pathRule("$.user", AnonymizeAction::hash), [] { AnonymizeRule r = levelRule(1, AnonymizeAction::mask); r.topicFilter = "site/#"; return r; }()}));
    EXPECT_EQ(anon.footer.name, "src (anonymized)");
    const QStringList entries = describe(lib.entries(anon));
    ASSERT_EQ(entries.size(), 4);
    // Captures the hash of alice from the first message. The mask turns dev1 into four stars,
    // which are escaped here because a star has a meaning in a pattern.
    const QRegularExpression hashed(R"re(^1 site/\*\*\*\*/t \{"user":"([0-9a-f]{12})","v":1\}$)re");
    const auto match = hashed.match(entries[0]);
    ASSERT_TRUE(match.hasMatch()) << entries[0].toStdString();
    EXPECT_EQ(entries[1], "2 !connectionLost");
    // The captured hash must turn up again in a later message, which holds only if one Anonymizer
    // serves the whole copy.
    EXPECT_EQ(entries[2], QStringLiteral("3 site/****/t {\"user\":\"%1\",\"v\":2}").arg(match.captured(1)));
    EXPECT_EQ(entries[3], "4 other kept");
    // Where the traffic came from is left out, unless kept on request.
    EXPECT_FALSE(source.header.broker.isEmpty());
    EXPECT_TRUE(source.header.projectName || source.footer.projectName);
    EXPECT_EQ(anon.header.broker, QString());
    EXPECT_EQ(anon.header.clientId, QString());
    EXPECT_EQ(anon.header.projectName, std::nullopt);
    EXPECT_EQ(anon.footer.projectName, std::nullopt);
    // Looks at the raw bytes and not at the parsed header, so a broker name left anywhere else in
    // the file would be found too.
    QFile copy(lib.dir.filePath(anon.file));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_FALSE(copy.readAll().contains(source.header.broker.toUtf8())) << "the file holds no trace of the broker";
    EXPECT_EQ(anon.header.filters, source.header.filters);
    // The copy still refers to the recording it was made from by its id.
    EXPECT_EQ(anon.header.sourceRecordingIds, QStringList({source.header.id}));
    EXPECT_EQ(anon.footer.bookmarks, source.footer.bookmarks);
    // The last argument asks to keep the broker, client id and project name.
    const RecordingInfo kept = runTask(editor.anonymize(source, {pathRule("$.user", AnonymizeAction::hash)}, false, std::nullopt, true));
    EXPECT_EQ(kept.header.broker, source.header.broker);
    EXPECT_EQ(kept.header.clientId, source.header.clientId);
    EXPECT_EQ(kept.header.projectName, source.header.projectName);
    EXPECT_EQ(kept.footer.projectName, source.footer.projectName);

    // An empty rule list would give an "(anonymized)" copy that hides nothing.
    EXPECT_THROW(runTask(editor.anonymize(source, {})), ArgumentError);
    // The source and two copies: the refused call has left no recording behind.
    EXPECT_EQ(runTask(lib.library->list()).size(), 3);
}

}  // namespace anonymizer_test
