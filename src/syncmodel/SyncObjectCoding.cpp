/*
 * Codes a sync object straight between bytes and structs, trying a one-pass reader or writer first
 * and the general JSON coder when that gives up. The reader moves a cursor over the input; the
 * writer appends to one buffer. Whatever they do not handle leaves them as an exception, the
 * half-built result is dropped, and the two functions at the end start again from the original
 * argument. So the direct path is free to refuse an input, but must not accept one and give
 * another result than the general coder.
 */
#include "syncmodel/SyncObjectCoding.h"

#include "platform/Json.h"
#include "platform/Uuid.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace vantrel {

namespace {

// Thrown inside the direct reader and writer at anything outside the form
// they handle; the general coder then takes the whole object.
struct OutsideDirectForm
{ };

[[noreturn]] void outsideDirectForm()
{
    throw OutsideDirectForm {};
}

// Written as is inside a JSON string: printable ASCII but '"' and '\'.
bool isPlainJsonUnit(char16_t unit)
{
    return unit >= 0x20 && unit < 0x7F && unit != u'"' && unit != u'\\';
}

bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A recursive-descent reader over bytes it does not own; keys are views into them, so the input
// must outlive the read. Each parsing method starts at the first byte of its part and leaves m_p
// just past it. Dates collect in m_dates during the read, so one reader serves for one call of
// read().
class DirectSyncObjectReader
{
public:
    explicit DirectSyncObjectReader(QByteArrayView json)
        : m_p(json.data())
        , m_end(json.data() + json.size())
    { }

    // Takes the four keys in any order, each once: a repeated key finds its flag set and falls to
    // the last branch. The loop reads a key before it looks for a closing brace, so {} is refused
    // too.
    SyncObject read()
    {
        SyncObject object;
        bool hasFields = false;
        bool hasID = false;
        bool hasKind = false;
        bool hasVersion = false;
        expect('{');
        do {
            const QByteArrayView key = plainString();
            expect(':');
            if (key == "fields" && !hasFields) {
                object.fields = fields();
                hasFields = true;
            } else if (key == "id" && !hasID) {
                object.id = text();
                hasID = true;
            } else if (key == "kind" && !hasKind) {
                object.kind = text();
                hasKind = true;
            } else if (key == "version" && !hasVersion) {
                object.version = decodeJson<int>(number());
                hasVersion = true;
            } else {
                outsideDirectForm();
            }
        } while (accept(','));
        expect('}');
        if (m_p != m_end || !(hasFields && hasID && hasKind && hasVersion))
            outsideDirectForm();
        // Dates last, in the order the general reader meets them (fields in
        // name order, atoms in order): reading one may remember its exact
        // value, and that happens only for an object that decodes.
        auto date = m_dates.cbegin();
        // m_dates holds exactly one entry for each atom, because atom() insists on createdAt and
        // takes it only once, so the iterator cannot run past the end.
        for (QList<SyncAtom> &atoms : object.fields) {
            for (SyncAtom &atom : atoms)
                atom.createdAt = decodeJsonDate(*date++);
        }
        return object;
    }

private:
    QMap<QString, QList<SyncAtom>> fields()
    {
        QMap<QString, QList<SyncAtom>> result;
        expect('{');
        if (accept('}'))
            return result;
        do {
            QString name = text();
            // Ascending names: no name repeats, and the map's order is the
            // order read.
            if (!result.isEmpty() && !(result.lastKey() < name))
                outsideDirectForm();
            expect(':');
            // The check above puts each name after the last one, so the end is the right place
            // hint and the map need not search.
            result.insert(result.cend(), name, atoms());
        } while (accept(','));
        expect('}');
        return result;
    }

    QList<SyncAtom> atoms()
    {
        QList<SyncAtom> result;
        expect('[');
        if (accept(']'))
            return result;
        do
            result.append(atom());
        while (accept(','));
        expect(']');
        return result;
    }

    // Leaves createdAt unset: the date is kept as a bare number in m_dates until read() has
    // accepted the whole object.
    SyncAtom atom()
    {
        SyncAtom result;
        bool hasClock = false;
        bool hasDate = false;
        bool hasID = false;
        bool hasValue = false;
        expect('{');
        do {
            const QByteArrayView key = plainString();
            expect(':');
            if (key == "clock" && !hasClock) {
                result.clock = clock();
                hasClock = true;
            } else if (key == "createdAt" && !hasDate) {
                m_dates.push_back(number());
                hasDate = true;
            } else if (key == "id" && !hasID) {
                result.id = uuid();
                hasID = true;
            } else if (key == "value" && !hasValue) {
                result.value = data();
                hasValue = true;
            } else {
                outsideDirectForm();
            }
        } while (accept(','));
        expect('}');
        // The value may be missing: that gives the same empty optional as null, the mark of a
        // cleared field.
        if (!(hasClock && hasDate && hasID))
            outsideDirectForm();
        return result;
    }

    SyncClock clock()
    {
        SyncClock result;
        expect('{');
        if (plainString() != "counters")
            outsideDirectForm();
        expect(':');
        expect('{');
        // For an empty map accept() has already taken the inner brace, so only the outer one is
        // left to read.
        if (!accept('}')) {
            do {
                QString device = text();
                if (!result.counters.isEmpty() && !(result.counters.lastKey() < device))
                    outsideDirectForm();
                expect(':');
                result.counters.insert(
                    result.counters.cend(), device, decodeJson<quint64>(number()));
            } while (accept(','));
            expect('}');
        }
        expect('}');
        return result;
    }

    // None for null; otherwise strict Base64.
    std::optional<QByteArray> data()
    {
        // The length test comes first, so the four-byte view cannot reach past the input.
        if (m_end - m_p >= 4 && QByteArrayView(m_p, 4) == "null") {
            m_p += 4;
            return std::nullopt;
        }
        // Widened in place for the decoder, without a string of its own.
        const QByteArrayView ascii = plainString();
        // Up to 1024 characters, the Base64 of 768 bytes, fit in the array itself; a longer value
        // takes heap memory.
        QVarLengthArray<char16_t, 1024> units(ascii.size());
        std::copy(ascii.cbegin(), ascii.cend(), units.begin());
        std::optional<QByteArray> bytes
            = decodeStrictBase64(QStringView(units.constData(), units.size()));
        if (!bytes)
            outsideDirectForm();
        return bytes;
    }

    QUuid uuid()
    {
        const QByteArrayView ascii = plainString();
        // 36 is the length of the hyphenated form, 8-4-4-4-12. The check must come before the loop
        // that fills the fixed array.
        if (ascii.size() != 36)
            outsideDirectForm();
        char16_t units[36];
        for (int i = 0; i < 36; ++i)
            units[i] = char16_t(uchar(ascii[i]));
        const std::optional<QUuid> id = parseUuid(QStringView(units, 36));
        if (!id)
            outsideDirectForm();
        return *id;
    }

    // A number as the parser reads it: an exact integer when it has no
    // fraction, else the nearest double. Exponents, -0, long digit runs and
    // anything the parser would refuse are left to the general reader.
    JsonValue number()
    {
        const char *const start = m_p;
        const char *p = m_p;
        const bool negative = p != m_end && *p == '-';
        if (negative)
            ++p;
        const char *const digits = p;
        while (p != m_end && isDecimalDigit(*p))
            ++p;
        const qsizetype count = p - digits;
        // Eighteen digits reach at most 999999999999999999, which fits in a qint64, so the sum
        // below cannot overflow. A leading zero may only stand alone: 0 and 0.5 pass, 01 does not.
        if (count == 0 || count > 18 || (*digits == '0' && count > 1))
            outsideDirectForm();
        bool integral = true;
        if (p != m_end && *p == '.') {
            integral = false;
            const char *const fraction = ++p;
            while (p != m_end && isDecimalDigit(*p))
                ++p;
            if (p == fraction)
                outsideDirectForm();
        }
        if (p != m_end && (*p == 'e' || *p == 'E'))
            outsideDirectForm();
        m_p = p;
        if (integral) {
            qint64 magnitude = 0;
            for (const char *d = digits; d != p; ++d)
                magnitude = magnitude * 10 + (*d - '0');
            // A qint64 has no negative zero, so the sign would be lost.
            if (negative && magnitude == 0)
                outsideDirectForm();
            return JsonValue(negative ? -magnitude : magnitude);
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, p, value, std::chars_format::general);
        // A fraction too small for a double, such as 0. followed by 400 zeros and a 1, ends here
        // with a range error.
        if (error != std::errc() || end != p)
            outsideDirectForm();
        return JsonValue(value);
    }

    // The Latin-1 conversion is exact because plainString() lets only ASCII through.
    QString text() { return QString(QLatin1StringView(plainString())); }

    // Returns a view of the bytes between the quotes and steps past the closing one. Since an
    // escape or a non-ASCII byte ends the direct read, the bytes are the characters and need no
    // decoding.
    QByteArrayView plainString()
    {
        expect('"');
        const char *const start = m_p;
        while (m_p != m_end && *m_p != '"') {
            if (!isPlainJsonUnit(uchar(*m_p)))
                outsideDirectForm();
            ++m_p;
        }
        if (m_p == m_end)
            outsideDirectForm();
        return QByteArrayView(start, m_p++ - start);
    }

    // Leaves m_p in place on a mismatch, so a caller can test for one character and then try
    // another.
    bool accept(char c)
    {
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    void expect(char c)
    {
        if (!accept(c))
            outsideDirectForm();
    }

    const char *m_p;
    const char *const m_end;
    std::vector<JsonValue> m_dates;
};

// Moves its buffer out at the end, so one writer serves for one object. After a throw the partial
// text goes away with the writer.
class DirectSyncObjectWriter
{
public:
    QByteArray write(const SyncObject &object)
    {
        m_out.reserve(estimatedSize(object));
        // The literals carry the keys in sorted order, fields, id, kind, version, as the canonical
        // form needs; a new key has to go in at its sorted place.
        append("{\"fields\":{");
        bool firstField = true;
        for (auto field = object.fields.cbegin(); field != object.fields.cend(); ++field) {
            if (!firstField)
                m_out.append(',');
            firstField = false;
            plainString(field.key());
            append(":[");
            bool firstAtom = true;
            for (const SyncAtom &atom : field.value()) {
                if (!firstAtom)
                    m_out.append(',');
                firstAtom = false;
                writeAtom(atom);
            }
            m_out.append(']');
        }
        append("},\"id\":");
        plainString(object.id);
        append(",\"kind\":");
        plainString(object.kind);
        append(",\"version\":");
        number(JsonValue(object.version));
        m_out.append('}');
        return std::move(m_out);
    }

private:
    // Only used to reserve memory, so a low guess costs a reallocation and nothing else. Base64
    // takes four characters for each started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 =
    // 8.
    static qsizetype estimatedSize(const SyncObject &object)
    {
        qsizetype size = 64 + object.id.size() + object.kind.size();
        for (auto field = object.fields.cbegin(); field != object.fields.cend(); ++field) {
            size += field.key().size() + 8;
            for (const SyncAtom &atom : field.value()) {
                size += 120 + 48 * atom.clock.counters.size();
                if (atom.value)
                    size += (atom.value->size() + 2) / 3 * 4;
            }
        }
        return size;
    }

    void writeAtom(const SyncAtom &atom)
    {
        // Keys in code point order: clock, createdAt, id, value.
        append("{\"clock\":{\"counters\":{");
        bool first = true;
        for (auto counter = atom.clock.counters.cbegin(); counter != atom.clock.counters.cend();
             ++counter) {
            if (!first)
                m_out.append(',');
            first = false;
            plainString(counter.key());
            m_out.append(':');
            // Above the largest exact integer the general writer fails.
            if (counter.value() > quint64(std::numeric_limits<qint64>::max()))
                outsideDirectForm();
            number(JsonValue(qint64(counter.value())));
        }
        append("}},\"createdAt\":");
        number(encodeJsonDate(atom.createdAt));
        append(",\"id\":\"");
        ascii(uuidString(atom.id));
        m_out.append('"');
        // A cleared field gets no value key at all, rather than a null.
        if (atom.value) {
            append(",\"value\":\"");
            ascii(encodeBase64(*atom.value));
            m_out.append('"');
        }
        m_out.append('}');
    }

    // As the general writer writes a number.
    void number(const JsonValue &value)
    {
        // Room for the longest results, 20 characters for the smallest qint64 and 24 for a double
        // in its shortest round-trip form, so to_chars cannot run out of space.
        char text[32];
        std::to_chars_result result {};
        if (value.isInteger()) {
            result = std::to_chars(text, text + sizeof text, value.toInteger());
        } else {
            if (!std::isfinite(value.toDouble()))
                outsideDirectForm();
            result = std::to_chars(text, text + sizeof text, value.toDouble());
        }
        m_out.append(text, result.ptr - text);
    }

    // Names and ids: ASCII written as is, so QMap's order is code point
    // order; anything needing an escape or UTF-8 goes to the general writer.
    void plainString(QStringView text)
    {
        for (const QChar c : text) {
            if (!isPlainJsonUnit(c.unicode()))
                outsideDirectForm();
        }
        m_out.append('"');
        ascii(text);
        m_out.append('"');
    }

    // Narrows each UTF-16 unit to one byte, so the text must be ASCII: plainString() checks its
    // text before the call, and UUID text and Base64 are ASCII by their form.
    void ascii(QStringView text)
    {
        const qsizetype at = m_out.size();
        m_out.resize(at + text.size());
        char *out = m_out.data() + at;
        for (const QChar c : text)
            *out++ = char(c.unicode());
    }

    void append(const char *text) { m_out.append(text); }

    QByteArray m_out;
};

} // namespace

SyncObject decodeSyncObject(QByteArrayView json)
{
    try {
        return DirectSyncObjectReader(json).read();
    } catch (const OutsideDirectForm &) {
    } catch (const JsonError &) { }
    // Reads the same bytes again from the start, so the error a caller sees for bad input is the
    // general decoder's.
    return decodeJsonDocument<SyncObject>(json);
}

QByteArray encodeSyncObject(const SyncObject &object)
{
    try {
        return DirectSyncObjectWriter().write(object);
    } catch (const OutsideDirectForm &) {
    } catch (const JsonError &) { }
    // The direct writer does not change the object, so the general one can start afresh and raise
    // its own error if it fails.
    return encodeCanonicalJSON(object);
}

} // namespace vantrel
