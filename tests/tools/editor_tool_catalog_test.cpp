/*
 * Pins down the JSON format of the editor tools catalog: what encode writes, what decode and read
 * accept, and which error each refusal raises. Input is either real tools passed through encode or
 * JSON text put together by toolObject and catalogText, which can hold malformed members. The
 * tests expect a size check first, then JSON parsing, then validation of the whole catalog. Size
 * and validation failures are collected through snippetErrorOf, parse failures are caught as
 * JsonError. The file tests expect the same outcomes from read, plus a separate error for paths
 * that cannot be read.
 */
#include "ToolTestRecords.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "toolsmodel/EditorSnippet.h"
#include "toolsmodel/EditorToolCatalog.h"
#include "toolsmodel/EditorToolValidation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString tooLargeMessage = u"The tools catalog exceeds 4 MiB."_s;
// Counted in encoded bytes, not characters: 4 * 1024 * 1024 = 4,194,304. A catalog of exactly this
// size is accepted, so the tests probe the limit itself and limit + 1.
constexpr qsizetype limit = 4194304;

// A catalog that exercises every field: both kinds, every enumeration, text
// that needs escaping, non-BMP characters and line breaks.
QList<EditorTool> sampleTools()
{
    QList<EditorTool> tools = defaultEditorTools();
    // The body holds a quote, a tab, two backslashes and a CR LF pair, all of which JSON has to
    // escape; the two backslashes become four in the file. The emoji lies outside the BMP and
    // takes two UTF-16 units in a QString.
    EditorTool quoted = snippetTool(
        u"zitat"_s, u"Markdown"_s, u"> \"${1:Zitat}\"\t\\\\ ${SELECTION}\r\n— ${FILENAME} 😀$0"_s);
    // The outer spaces are deliberate: the round trip compares whole tools, so a name that came
    // back trimmed would fail.
    quoted.name = u"  Zitat « 😀 »"_s;
    tools.append(quoted);
    tools.append(commandTool(u"date\n/bin/echo \"a\" | tr a b\n"_s, EditorCommandInput::none,
        EditorCommandOutput::newDraft));
    tools.append(commandTool(u"cat"_s, EditorCommandInput::document, EditorCommandOutput::replace));
    return tools;
}

// Builds the text of one valid tool. extraMembers is pasted in straight after the last member, so
// it must start with its own comma. Both values go through a single arg call, which substitutes
// them in one pass, so a percent sign in one is not taken for a placeholder. Callers break the
// result further with replace, which depends on the exact spelling here, without spaces around the
// colons.
QByteArray toolObject(const QString &extraMembers = {}, const QString &kind = u"Snippet"_s)
{
    return (u"{\"id\":\"8e4f1f2a-2a5b-4c1e-9d55-0f3d2c1b0a99\",\"kind\":\"%1\",\"name\":\"N\","
            u"\"language\":\"All\",\"trigger\":\"t\",\"body\":\"b$0\","
            u"\"input\":\"Selection\",\"output\":\"New draft\"%2}"_s)
        .arg(kind, extraMembers)
        .toUtf8();
}

// Both arguments are raw JSON, not values: version "1.5" gives a fraction, "null" a null and
// "\"1\"" a string. Empty tools gives an empty array, and several tools need the commas between
// them supplied by the caller.
QByteArray catalogText(const QByteArray &tools, const QByteArray &version = "1")
{
    return "{\"tools\":[" + tools + "],\"version\":" + version + "}";
}

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function.
// The file is flushed and closed when the QFile goes out of scope, so the returned path can be
// read at once.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(data), data.size());
    return path;
}

// Commands whose encoded catalog is exactly `size` bytes: the bodies are
// plain ASCII, so each extra body character adds exactly one byte.
QList<EditorTool> catalogOfEncodedSize(qsizetype size)
{
    QList<EditorTool> tools;
    // 65 bodies of 60,000 bytes stay under the limit and can grow past it.
    for (int i = 0; i < 65; ++i)
        tools.append(commandTool(QString(60000, u'a')));
    // The first encoding measures the overhead of keys, quotes and indentation, so none of it has
    // to be computed here. The size asked for must not be below this starting size, as the bodies
    // are only meant to grow.
    qsizetype missing = size - EditorToolCatalog::encode(1, tools).size();
    for (EditorTool &tool : tools) {
        // Fills the bodies from the front, each up to 65,536 characters, so one body takes at most
        // 5,536 more. For the 4 MiB limit at most 294,304 bytes are missing, which 54 bodies can
        // absorb; the last ones stay at 60,000.
        const qsizetype grow = std::min<qsizetype>(missing, 65536 - tool.body.size());
        tool.body += QString(grow, u'a');
        missing -= grow;
    }
    // Anything still missing means the 65 bodies together could not reach the size; 65 * 65,536 =
    // 4,259,840 bytes of body text is the most they hold.
    EXPECT_EQ(missing, 0);
    return tools;
}

} // namespace

TEST(EditorToolCatalogTest, EncodeThenDecodeKeepsEveryToolInOrder)
{
    const QList<EditorTool> tools = sampleTools();
    const QByteArray data = EditorToolCatalog::encode(1, tools);
    const EditorToolCatalog decoded = EditorToolCatalog::decode(data);
    EXPECT_EQ(decoded.version, 1);
    EXPECT_EQ(decoded.tools, tools);
    // Writing is deterministic: the same catalog gives the same bytes.
    EXPECT_EQ(EditorToolCatalog::encode(decoded), data);

    // A reversed catalog comes back reversed: order is data.
    QList<EditorTool> reversed(tools.crbegin(), tools.crend());
    EXPECT_EQ(EditorToolCatalog::decode(EditorToolCatalog::encode(1, reversed)).tools, reversed);
}

TEST(EditorToolCatalogTest, WritesPrettySortedKeysAndStoredStrings)
{
    const EditorTool tool
        = commandTool(u"/usr/bin/wc -w"_s, EditorCommandInput::none, EditorCommandOutput::newDraft);
    const QByteArray data = EditorToolCatalog::encode(1, {tool});

    // Pretty-printed, and the object the format describes.
    EXPECT_TRUE(data.contains('\n'));
    // Comparing parsed values ignores white space and member order, so the order of the keys needs
    // its own check on the raw bytes below.
    const JsonValue root = parseJson(data);
    const JsonValue expectedTool = JsonObject {
        {u"body"_s, u"/usr/bin/wc -w"_s},
        {u"id"_s, uuidString(tool.id)},
        {u"input"_s, u"Nothing"_s},
        {u"kind"_s, u"Command"_s},
        {u"language"_s, u"All"_s},
        {u"name"_s, u"Command"_s},
        {u"output"_s, u"New draft"_s},
        {u"trigger"_s, u""_s},
    };
    EXPECT_EQ(
        root, JsonValue(JsonObject {{u"tools"_s, JsonArray {expectedTool}}, {u"version"_s, 1}}));
    EXPECT_TRUE(data.contains(uuidString(tool.id).toUtf8())); // upper case

    // Keys stand in sorted order at both levels.
    const QList<QByteArray> order {"\"tools\"", "\"body\"", "\"id\"", "\"input\"", "\"kind\"",
        "\"language\"", "\"name\"", "\"output\"", "\"trigger\"", "\"version\""};
    // Each key must first appear after the one before it. A missing key gives -1, which is never
    // greater than previous, so it fails too. This works because the catalog has just one tool,
    // whose keys all lie between "tools" and "version".
    qsizetype previous = -1;
    for (const QByteArray &key : order) {
        const qsizetype at = data.indexOf(key);
        EXPECT_GT(at, previous) << key.constData();
        previous = at;
    }
}

// The titles are the stored form, so changing one would make existing files unreadable. The lists
// here follow the order of the enumeration arrays; a new enumerator needs its title added at the
// same position.
TEST(EditorToolCatalogTest, EnumerationsAreStoredByTheirTitles)
{
    EXPECT_EQ(title(EditorToolKind::snippet), u"Snippet"_s);
    EXPECT_EQ(title(EditorToolKind::command), u"Command"_s);
    const QStringList inputs {
        u"Selection or document"_s, u"Selection"_s, u"Document"_s, u"Nothing"_s};
    for (size_t i = 0; i < allEditorCommandInputs.size(); ++i) {
        EXPECT_EQ(title(allEditorCommandInputs[i]), inputs[qsizetype(i)]);
        EXPECT_EQ(decodeJson<EditorCommandInput>(encodeJson(allEditorCommandInputs[i])),
            allEditorCommandInputs[i]);
    }
    EXPECT_EQ(title(EditorCommandOutput::replace), u"Replace input"_s);
    EXPECT_EQ(title(EditorCommandOutput::newDraft), u"New draft"_s);
    const QStringList choices {u"Skip"_s, u"Replace"_s, u"Keep copy"_s, u"Add"_s};
    for (size_t i = 0; i < allEditorToolImportChoices.size(); ++i) {
        EXPECT_EQ(title(allEditorToolImportChoices[i]), choices[qsizetype(i)]);
        EXPECT_EQ(decodeJson<EditorToolImportChoice>(encodeJson(allEditorToolImportChoices[i])),
            allEditorToolImportChoices[i]);
    }
}

TEST(EditorToolCatalogTest, ReadsLeniently)
{
    // Extra members are ignored (and dropped on the next write); a lower-case
    // identity reads and is written upper-case.
    const QByteArray data = "{\"comment\":\"x\",\"version\":1,\"tools\":["
        + toolObject(u",\"colour\":\"red\""_s) + "]}";
    const EditorToolCatalog catalog = EditorToolCatalog::decode(data);
    // Fatal, because first() on an empty list is undefined.
    ASSERT_EQ(catalog.tools.size(), 1);
    const EditorTool &tool = catalog.tools.first();
    // QUuid compares by value and ignores the case of the text it was read from, so this shows
    // only that the identity was read. The upper-case spelling is checked on the written bytes
    // below.
    EXPECT_EQ(tool.id, QUuid(u"8E4F1F2A-2A5B-4C1E-9D55-0F3D2C1B0A99"_s));
    EXPECT_EQ(tool.kind, EditorToolKind::snippet);
    EXPECT_EQ(tool.trigger, u"t"_s);
    EXPECT_EQ(tool.input, EditorCommandInput::selection);
    EXPECT_EQ(tool.output, EditorCommandOutput::newDraft);
    const QByteArray written = EditorToolCatalog::encode(catalog);
    EXPECT_FALSE(written.contains("colour"));
    EXPECT_FALSE(written.contains("comment"));
    EXPECT_TRUE(written.contains("8E4F1F2A-2A5B-4C1E-9D55-0F3D2C1B0A99"));
}

TEST(EditorToolCatalogTest, DataThatIsNotACatalogFailsWithTheJsonError)
{
    const QByteArray withoutTrigger = toolObject().replace("\"trigger\":\"t\",", "");
    struct Case
    {
        const char *what;
        QByteArray data;
        // What a person reads: the tool by its place in the file, the member
        // by its name. Empty: the JSON reader's own words, as they come.
        QString message;
    };
    // Each case spoils one thing in otherwise valid text, except for the first three, which are
    // not catalogs at all. A null version counts as missing rather than as a wrong type, and tools
    // are numbered from 1 in the messages.
    const QList<Case> cases {
        {"empty data", "", {}},
        {"not JSON", "{\"tools\": [,]}", {}},
        {"an array", "[]", u"The tools file should be an object, not an array."_s},
        {"missing version", "{\"tools\":[]}", u"The tools file’s “version” is missing."_s},
        {"missing tools", "{\"version\":1}", u"The tools file’s “tools” is missing."_s},
        {"version as a string", catalogText({}, "\"1\""),
            u"The tools file’s “version” should be an integer, not a string."_s},
        {"fractional version", catalogText({}, "1.5"),
            u"The tools file’s “version” should be an integer, not 1.5."_s},
        {"null version", catalogText({}, "null"), u"The tools file’s “version” is missing."_s},
        {"tools not an array", "{\"tools\":{},\"version\":1}",
            u"The tools file’s “tools” should be an array, not an object."_s},
        {"tool without trigger", catalogText(withoutTrigger), u"Tool 1: “trigger” is missing."_s},
        {"kind in lower case", catalogText(toolObject({}, u"snippet"_s)),
            u"Tool 1: “kind” has the unknown value \"snippet\"."_s},
        {"unknown kind", catalogText(toolObject({}, u"Macro"_s)),
            u"Tool 1: “kind” has the unknown value \"Macro\"."_s},
        {"identity that is not a UUID",
            catalogText(toolObject().replace("8e4f1f2a-", "{8e4f1f2a-")),
            u"Tool 1: “id” should be a UUID string, not "
            u"\"{8e4f1f2a-2a5b-4c1e-9d55-0f3d2c1b0a99\"."_s},
        {"name of the wrong type", catalogText(toolObject().replace("\"N\"", "7")),
            u"Tool 1: “name” should be a string, not an integer."_s},
        {"input in the wrong case",
            catalogText(toolObject().replace("\"Selection\"", "\"selection\"")),
            u"Tool 1: “input” has the unknown value \"selection\"."_s},
        {"the second tool", catalogText(toolObject() + "," + toolObject({}, u"Macro"_s)),
            u"Tool 2: “kind” has the unknown value \"Macro\"."_s},
        {"a tool that is no object", catalogText("\"tool\""),
            u"Tool 1 should be an object, not a string."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only JsonError is caught. If validation ran first and threw something else, the
        // exception would leave the loop and fail the test, with the later cases not run.
        try {
            EditorToolCatalog::decode(c.data);
            ADD_FAILURE() << "decoded";
        } catch (const JsonError &error) {
            if (c.message.isEmpty()) {
                // The wording belongs to the JSON reader, so only a known position in the data is
                // required.
                EXPECT_GE(error.byteOffset(), 0) << error.userMessage().toStdString();
            } else {
                EXPECT_EQ(error.userMessage(), c.message) << error.userMessage().toStdString();
            }
            // The C++ type name and the index path, such as tools[0], must not reach the person
            // reading the message.
            EXPECT_FALSE(error.userMessage().contains(u"EditorToolCatalog"));
            EXPECT_FALSE(error.userMessage().contains(u"tools["));
        }
    }
}

TEST(EditorToolCatalogTest, DecodedCatalogsAreValidatedWhole)
{
    // One bad tool refuses the whole file; nothing is partially accepted.
    const QByteArray badLanguage = toolObject().replace("\"All\"", "\"Klingon\"");
    // The new identity keeps this tool from clashing with badLanguage, which still has the default
    // one. Otherwise the duplicate rule could fail in place of the language rule. The good tool
    // also comes first, so the bad one is found only if the whole list is checked.
    const QByteArray good = toolObject().replace("8e4f1f2a", "11111111");
    EXPECT_EQ(
        snippetErrorOf([&] { EditorToolCatalog::decode(catalogText(good + "," + badLanguage)); }),
        u"Choose a supported language."_s);
    // Version 2 is well-formed JSON of the right type, so it passes the parser and is refused by
    // validation. The same message covers version, duplicates and count, so each case here breaks
    // just one of the three.
    EXPECT_EQ(snippetErrorOf([&] { EditorToolCatalog::decode(catalogText(good, "2")); }),
        u"The tools catalog has an unsupported version, duplicate identities or more "
        u"than 200 tools."_s);
    EXPECT_EQ(snippetErrorOf([&] {
        EditorToolCatalog::decode(catalogText(toolObject() + "," + toolObject()));
    }),
        u"The tools catalog has an unsupported version, duplicate identities or more "
        u"than 200 tools."_s);

    // 200 tools decode; 201 do not.
    QList<EditorTool> tools;
    for (int i = 0; i < 201; ++i)
        tools.append(snippetTool());
    const QByteArray full = EditorToolCatalog::encode(1, tools.first(200));
    EXPECT_EQ(EditorToolCatalog::decode(full).tools, tools.first(200));
    // Written with writeJson directly, so that the bytes with 201 tools reach decode without
    // depending on what encode accepts.
    const QByteArray over = writeJson(
        JsonObject {{u"tools"_s, encodeJson(tools)}, {u"version"_s, 1}}, {.sortedKeys = true});
    EXPECT_EQ(snippetErrorOf([&] { EditorToolCatalog::decode(over); }),
        u"The tools catalog has an unsupported version, duplicate identities or more "
        u"than 200 tools."_s);
}

TEST(EditorToolCatalogTest, DecodeRefusesMoreThan4MiBBeforeParsing)
{
    // A valid catalog padded with white space to exactly the limit passes.
    const QList<EditorTool> tools = sampleTools();
    QByteArray data = EditorToolCatalog::encode(1, tools);
    // JSON allows white space after the top-level value, so padding changes the size and nothing
    // else.
    data += QByteArray(limit - data.size(), ' ');
    ASSERT_EQ(data.size(), limit);
    EXPECT_EQ(EditorToolCatalog::decode(data).tools, tools);

    // One byte more fails with the size message, whatever the bytes are.
    data += ' ';
    EXPECT_EQ(snippetErrorOf([&] { EditorToolCatalog::decode(data); }), tooLargeMessage);
    // A run of opening brackets is not valid JSON. Getting the size message instead of a JsonError
    // shows that the length is checked before the parser sees the data.
    EXPECT_EQ(snippetErrorOf([&] { EditorToolCatalog::decode(QByteArray(limit + 1, '[')); }),
        tooLargeMessage);
}

TEST(EditorToolCatalogTest, EncodeRefusesAResultOver4MiB)
{
    QList<EditorTool> tools = catalogOfEncodedSize(limit);
    const QByteArray data = EditorToolCatalog::encode(1, tools);
    EXPECT_EQ(data.size(), limit);
    EXPECT_EQ(EditorToolCatalog::decode(data).tools, tools);

    // One character less and two more make 4,194,305 bytes, one over the limit. The first body
    // drops to 65,535 and the last grows to 60,002, so neither passes the 65,536 the helper keeps
    // to, and only the total size is at issue.
    tools.first().body.chop(1);
    tools.last().body += u"ab"_s;
    EXPECT_EQ(snippetErrorOf([&] { EditorToolCatalog::encode(1, tools); }), tooLargeMessage);
}

TEST(EditorToolCatalogTest, ReadsAFileThroughTheSameChecks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QList<EditorTool> tools = sampleTools();
    const QString valid
        = writeFile(dir, u"editor-tools.json"_s, EditorToolCatalog::encode(1, tools));
    EXPECT_EQ(EditorToolCatalog::read(valid).tools, tools);
    const QString link = dir.filePath(u"link.json"_s);
    // On Unix this creates a symbolic link, and read is expected to follow it to the regular file.
    ASSERT_TRUE(QFile::link(valid, link));
    EXPECT_EQ(EditorToolCatalog::read(link).tools, tools);

    QByteArray exact = EditorToolCatalog::encode(1, tools);
    exact += QByteArray(limit - exact.size(), '\n');
    EXPECT_EQ(EditorToolCatalog::read(writeFile(dir, u"exact.json"_s, exact)).tools, tools);
    const QString over = writeFile(dir, u"over.json"_s, exact + "\n");
    EXPECT_EQ(snippetErrorOf([&] { EditorToolCatalog::read(over); }), tooLargeMessage);

    const QString empty = writeFile(dir, u"empty.json"_s, {});
    // An empty file can be read without trouble, so the failure has to come from the parser and
    // not count as a file access error.
    EXPECT_THROW(EditorToolCatalog::read(empty), JsonError);

    const QString invalid = writeFile(dir, u"invalid.json"_s, catalogText({}, "3"));
    EXPECT_EQ(snippetErrorOf([&] { EditorToolCatalog::read(invalid); }),
        u"The tools catalog has an unsupported version, duplicate identities or more "
        u"than 200 tools."_s);
}

TEST(EditorToolCatalogTest, FileAccessErrorsPassThroughNamingTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A pipe without a writer and an endless device are refused at once,
    // never waited on or read; a link is followed to what it names.
    const QString fifo = dir.filePath(u"fifo.json"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dangling = dir.filePath(u"dangling.json"_s);
    ASSERT_TRUE(QFile::link(dir.filePath(u"nowhere.json"_s), dangling));
    const QString linked = dir.filePath(u"linked.json"_s);
    ASSERT_TRUE(QFile::link(fifo, linked));
    // In order: no such file, a directory, a pipe, a link to nothing and a link to the pipe. None
    // of them can yield catalog bytes.
    QStringList paths {dir.filePath(u"missing.json"_s), dir.path(), fifo, dangling, linked};
    if (QFile::exists(u"/dev/zero"_s))
        paths.append(u"/dev/zero"_s);
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Handlers are tried in order, so the two specific types stand before the general
        // VantrelError. A rule or parse error would otherwise risk being accepted as a file error.
        try {
            EditorToolCatalog::read(path);
            ADD_FAILURE() << "read succeeded";
        } catch (const SnippetError &) {
            ADD_FAILURE() << "a file error reported as a catalog rule";
        } catch (const JsonError &) {
            ADD_FAILURE() << "a file error reported as bad JSON";
        } catch (const VantrelError &error) {
            // The message must contain the path the caller passed. For linked.json that is the
            // link itself; naming only the pipe behind it would fail.
            EXPECT_TRUE(error.userMessage().contains(QDir::toNativeSeparators(path)))
                << error.userMessage().toStdString();
        }
    }
}

TEST(EditorToolCatalogTest, DefaultToolsAreTheFiveBuiltIns)
{
    const QList<EditorTool> tools = defaultEditorTools();
    // Fatal, because the loop below uses the same index for tools and expected.
    ASSERT_EQ(tools.size(), 5);
    EXPECT_NO_THROW(validateToolCatalog(1, tools));
    // Identities are made once per process.
    EXPECT_EQ(defaultEditorTools(), tools);

    struct Expected
    {
        EditorToolKind kind;
        QString name, language, trigger, body;
        EditorCommandOutput output;
    };
    const QList<Expected> expected {
        {EditorToolKind::snippet, u"Python function"_s, u"Python"_s, u"pydef"_s,
            u"def ${1:name}(${2:args}):\n    ${3:pass}\n$0"_s, EditorCommandOutput::replace},
        {EditorToolKind::snippet, u"Markdown link"_s, u"Markdown"_s, u"mdlink"_s, {},
            EditorCommandOutput::replace},
        {EditorToolKind::snippet, u"Meeting notes"_s, u"All"_s, u"meeting"_s,
            u"# ${1:Meeting}\n\nParticipants: ${2:names}\n\n## Notes\n${3:notes}\n\n"
            u"## Actions\n- [ ] ${4:action}\n$0"_s,
            EditorCommandOutput::replace},
        {EditorToolKind::command, u"Sort lines"_s, u"All"_s, {}, u"/usr/bin/sort"_s,
            EditorCommandOutput::replace},
        {EditorToolKind::command, u"Count words"_s, u"All"_s, {}, u"/usr/bin/wc -w"_s,
            EditorCommandOutput::newDraft},
    };
    for (qsizetype i = 0; i < tools.size(); ++i) {
        SCOPED_TRACE(i);
        const EditorTool &tool = tools[i];
        EXPECT_FALSE(tool.id.isNull());
        EXPECT_EQ(tool.kind, expected[i].kind);
        EXPECT_EQ(tool.name, expected[i].name);
        EXPECT_EQ(tool.language, expected[i].language);
        EXPECT_EQ(tool.trigger, expected[i].trigger);
        // An empty expected body marks the link template, which is checked by its fixed parts
        // after the loop.
        if (!expected[i].body.isEmpty()) {
            EXPECT_EQ(tool.body, expected[i].body);
        }
        EXPECT_EQ(tool.input, EditorCommandInput::selectionOrDocument);
        EXPECT_EQ(tool.output, expected[i].output);
    }

    // The link template's web address is ours to choose; its fields are not.
    const QString link = tools[1].body;
    EXPECT_TRUE(link.startsWith(u"[${1:text}](${2:"_s));
    EXPECT_TRUE(link.endsWith(u"})$0"_s));
    const EditorSnippet::Expansion expansion = expandSnippet(link, {}, u"Untitled"_s);
    // In "[text](" the placeholder text starts at offset 1, after the bracket, and is 4 characters
    // long, hence {1, 4}. Stop 0 is an empty range at the very end, behind the closing
    // parenthesis.
    EXPECT_EQ(expansion.stops.value(1), QList<TextRange>({{1, 4}}));
    EXPECT_EQ(expansion.stops.value(0), QList<TextRange>({{expansion.text.size(), 0}}));
}
