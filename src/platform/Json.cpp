/*
 * Converts between UTF-8 JSON text and JsonValue trees. Reading is a recursive descent over a
 * single byte cursor: a step that succeeds leaves the cursor just past what it consumed, and a
 * fault throws JsonError with its byte offset, so no partial value reaches the caller. Writing
 * walks the tree recursively and appends to the caller's buffer, which is kept larger than its
 * content while a separate count tracks the bytes in use; only finish() trims it into a valid
 * result. Both directions hurry through plain ASCII text and drop to a slower path for escapes and
 * other characters. A Parser or Writer object serves one document.
 */
#include "platform/Json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vantrel {

namespace {

using Byte = unsigned char;

// ---- Parser

class Parser
{
public:
    // Keeps pointers into the caller's bytes and does not copy them, so they must outlive the
    // parser. An empty view gives m_p == m_end, which parseDocument reports as an empty document.
    Parser(QByteArrayView utf8, const JsonParseOptions &options)
        : m_begin(reinterpret_cast<const Byte *>(utf8.data()))
        , m_p(m_begin)
        , m_end(m_begin + utf8.size())
        , m_maxDepth(options.maxDepth)
    { }

    JsonValue parseDocument()
    {
        // Tested first to give a precise message; otherwise 0xEF would be reported as an
        // unexpected byte. The length test keeps the three reads inside the input.
        if (m_end - m_p >= 3 && m_p[0] == 0xEF && m_p[1] == 0xBB && m_p[2] == 0xBF)
            fail("a byte order mark is not allowed", m_p);
        skipWhitespace();
        if (m_p == m_end)
            fail("empty document", m_p);
        // The top-level value sits at depth 0; parseValue adds one for each container it enters,
        // so an outermost array is at depth 1.
        JsonValue value = parseValue(0);
        skipWhitespace();
        if (m_p != m_end)
            fail("unexpected data after the JSON value", m_p);
        return value;
    }

private:
    [[noreturn]] void fail(const char *message, const Byte *at) const
    {
        throw JsonError(QString::fromLatin1(message), qsizetype(at - m_begin));
    }

    // The end test must come first, because `at` may equal m_end, where there is no byte to read.
    // Printable ASCII is quoted as a character, anything else is shown as two hex digits, for
    // example 0x0b.
    [[noreturn]] void failUnexpected(const Byte *at) const
    {
        if (at == m_end)
            fail("unexpected end of data", at);
        QString message;
        if (*at >= 0x20 && *at < 0x7F)
            message = QStringLiteral("unexpected character '%1'").arg(QLatin1Char(char(*at)));
        else
            message
                = QStringLiteral("unexpected byte 0x%1").arg(uint(*at), 2, 16, QLatin1Char('0'));
        throw JsonError(message, qsizetype(at - m_begin));
    }

    void skipWhitespace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // The length is compared before memcmp so that a cut-off input such as "tru" is never read
    // past its end. What follows the literal is left to the caller: "truex" passes here and then
    // fails at offset 4 as data after the value.
    void expectLiteral(const char *literal, size_t length)
    {
        if (size_t(m_end - m_p) < length || std::memcmp(m_p, literal, length) != 0)
            fail("invalid literal", m_p);
        m_p += length;
    }

    // Chooses the parser by the first byte alone. It does not skip whitespace, so callers must
    // place the cursor on the value's first byte. `depth` is that of the enclosing container, 0 at
    // the top.
    JsonValue parseValue(int depth)
    {
        if (m_p == m_end)
            failUnexpected(m_p);
        switch (*m_p) {
        case '{':
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"':
            return JsonValue(parseString());
        case 't':
            expectLiteral("true", 4);
            return JsonValue(true);
        case 'f':
            expectLiteral("false", 5);
            return JsonValue(false);
        case 'n':
            expectLiteral("null", 4);
            return JsonValue();
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return parseNumber();
        default:
            failUnexpected(m_p);
        }
    }

    // Called before the opening bracket is consumed, so the reported offset is that of the
    // bracket. With a limit of 2, [[1]] passes and [[[1]]] fails at offset 2. This bounds the
    // recursion through parseValue.
    void checkDepth(int depth) const
    {
        if (depth > m_maxDepth)
            throw JsonError(QStringLiteral("nesting deeper than %1 levels").arg(m_maxDepth),
                qsizetype(m_p - m_begin));
    }

    JsonValue parseArray(int depth)
    {
        checkDepth(depth);
        ++m_p; // '['
        JsonArray array;
        skipWhitespace();
        // The empty array is settled before the loop, since the loop demands a value on each pass.
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return JsonValue(std::move(array));
        }
        for (;;) {
            array.push_back(parseValue(depth));
            skipWhitespace();
            if (m_p == m_end)
                fail("unterminated array", m_p);
            if (*m_p == ',') {
                ++m_p;
                // parseValue expects no leading whitespace, so it is skipped here, which also lets
                // "[1, ]" be recognised as a trailing comma rather than as an unexpected
                // character.
                skipWhitespace();
                if (m_p != m_end && *m_p == ']')
                    fail("trailing comma", m_p);
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                return JsonValue(std::move(array));
            }
            fail("expected ',' or ']'", m_p);
        }
    }

    // Collects the members in document order and builds the JsonObject once from the whole list.
    // Repeated keys are not looked for here, so the list may hold the same key twice.
    JsonValue parseObject(int depth)
    {
        checkDepth(depth);
        ++m_p; // '{'
        std::vector<JsonMember> members;
        skipWhitespace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            return JsonValue(JsonObject());
        }
        for (;;) {
            if (m_p == m_end || *m_p != '"') {
                // A '}' at this point can only follow a comma: the empty object has returned
                // already, and a '}' after a member leaves the loop below.
                if (m_p != m_end && *m_p == '}' && !members.empty())
                    fail("trailing comma", m_p);
                fail("expected a string key", m_p);
            }
            QString key = parseString(true);
            skipWhitespace();
            if (m_p == m_end || *m_p != ':')
                fail("expected ':'", m_p);
            ++m_p;
            skipWhitespace();
            // Braced initialisers are evaluated left to right, so the key is moved into the member
            // before its value is parsed. The nested parse may reuse m_scratch, which is harmless
            // because the key is already a QString with its own text.
            members.push_back(JsonMember {std::move(key), parseValue(depth)});
            skipWhitespace();
            if (m_p == m_end)
                fail("unterminated object", m_p);
            if (*m_p == ',') {
                ++m_p;
                skipWhitespace();
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                break;
            }
            fail("expected ',' or '}'", m_p);
        }
        return JsonValue(JsonObject(std::move(members)));
    }

    // Strict UTF-8 (Unicode table 3-7): no overlongs, no surrogates, nothing
    // above U+10FFFF. Returns the sequence length, or 0 if invalid.
    static int utf8SequenceLength(const Byte *p, const Byte *end, char32_t &codePoint)
    {
        // Needs at least one byte at `p`. The lead byte fixes the length; 0x80 to 0xC1 and 0xF5 to
        // 0xFF match no branch and give 0.
        const Byte lead = p[0];
        const auto continuation = [](Byte b) { return (b & 0xC0) == 0x80; };
        const ptrdiff_t available = end - p;
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (available < 2 || !continuation(p[1]))
                return 0;
            // Takes five payload bits from the lead and six from the next byte: C3 A9 gives 3 << 6
            // | 0x29, which is U+00E9.
            codePoint = char32_t(lead & 0x1F) << 6 | char32_t(p[1] & 0x3F);
            return 2;
        }
        if (lead >= 0xE0 && lead <= 0xEF) {
            if (available < 3)
                return 0;
            // The second byte's range is narrowed for two leads: after E0 it starts at A0, which
            // excludes overlong forms below U+0800, and after ED it stops at 9F, which excludes
            // the surrogates from U+D800.
            const Byte low = lead == 0xE0 ? 0xA0 : 0x80;
            const Byte high = lead == 0xED ? 0x9F : 0xBF;
            if (p[1] < low || p[1] > high || !continuation(p[2]))
                return 0;
            codePoint
                = char32_t(lead & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
            return 3;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            if (available < 4)
                return 0;
            // After F0 the second byte starts at 90, so the result is at least U+10000; after F4
            // it stops at 8F, so the result is at most U+10FFFF. The surrogate arithmetic in
            // parseEscapedString relies on both limits.
            const Byte low = lead == 0xF0 ? 0x90 : 0x80;
            const Byte high = lead == 0xF4 ? 0x8F : 0xBF;
            if (p[1] < low || p[1] > high || !continuation(p[2]) || !continuation(p[3]))
                return 0;
            codePoint = char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12
                | char32_t(p[2] & 0x3F) << 6 | char32_t(p[3] & 0x3F);
            return 4;
        }
        return 0;
    }

    // Skips bytes that need no attention in a string: printable ASCII other
    // than '"' and '\\'. Eight bytes at a time while it can.
    static const Byte *skipPlainAscii(const Byte *p, const Byte *end)
    {
        constexpr quint64 ones = 0x0101010101010101ULL;
        constexpr quint64 highs = 0x8080808080808080ULL;
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            // Nonzero exactly when some byte of v is zero. Borrows can also mark bytes above a
            // real zero byte, so the result tells whether the word holds one but not reliably
            // where.
            const auto hasZeroByte = [](quint64 v) { return (v - ones) & ~v & highs; };
            // XOR with a repeated character turns matching bytes into zero. The other two terms
            // catch bytes below 0x20 and bytes with the top bit set.
            const quint64 special = hasZeroByte(word ^ (ones * '"'))
                | hasZeroByte(word ^ (ones * '\\')) | ((word - ones * 0x20) & ~word & highs)
                | (word & highs);
            if (special)
                break;
            p += 8;
        }
        // Finds the exact stopping byte in a word that was rejected above, and handles the last
        // seven or fewer bytes. Its conditions must accept the same bytes as the word test.
        while (p != end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            ++p;
        return p;
    }

    // Records repeat the same keys over and over: short ASCII keys are shared
    // from a small direct-mapped cache instead of being allocated each time.
    QString internKey(const char *chars, qsizetype length)
    {
        // Longer keys would not fit in a slot's byte buffer, so they bypass the cache.
        if (length > qsizetype(sizeof(KeySlot::bytes)))
            return QString::fromLatin1(chars, length);
        quint32 hash = quint32(length);
        for (qsizetype i = 0; i < length; ++i)
            hash = hash * 31 + quint8(chars[i]);
        // Folding in the higher bits spreads the keys over the slots. For "a" the hash is 1 * 31 +
        // 97 = 128; 128 ^ 1 = 129, and 129 % 64 selects slot 1.
        KeySlot &slot = m_keys[(hash ^ (hash >> 7)) % m_keys.size()];
        // The full length and bytes are compared, so two keys with the same hash are never
        // confused. A hit returns a QString sharing the slot's text, which costs no allocation.
        if (slot.length == length && std::memcmp(slot.bytes, chars, size_t(length)) == 0)
            return slot.text;
        // A miss overwrites whatever the slot held. QStrings handed out earlier keep their own
        // reference to the old text and are not affected.
        slot.text = QString::fromLatin1(chars, length);
        slot.length = length;
        std::memcpy(slot.bytes, chars, size_t(length));
        return slot.text;
    }

    // Scans with the cursor on the opening quote and builds the text only at the closing one.
    // Nothing is decoded on the way; the scan validates and notes whether all bytes were ASCII.
    // `isKey` matters only for ASCII text without escapes, which then goes through internKey.
    QString parseString(bool isKey = false)
    {
        const Byte *opening = m_p;
        ++m_p; // '"'
        const Byte *start = m_p;
        bool ascii = true;
        for (;;) {
            m_p = skipPlainAscii(m_p, m_end);
            if (m_p == m_end)
                fail("unterminated string", opening);
            const Byte c = *m_p;
            if (c == '"') {
                const qsizetype length = qsizetype(m_p - start);
                ++m_p;
                const char *chars = reinterpret_cast<const char *>(start);
                // The bytes between the quotes have passed utf8SequenceLength, so fromUtf8 meets
                // no invalid sequence that it would replace.
                if (!ascii)
                    return QString::fromUtf8(chars, length);
                return isKey ? internKey(chars, length) : QString::fromLatin1(chars, length);
            }
            // An escape makes the text differ from the source bytes, so decoding restarts at
            // `start`; the part already scanned is read a second time.
            if (c == '\\')
                return parseEscapedString(opening, start);
            if (c < 0x20)
                fail("unescaped control character in string", m_p);
            char32_t codePoint;
            const int length = utf8SequenceLength(m_p, m_end, codePoint);
            if (length == 0)
                fail("invalid UTF-8 in string", m_p);
            ascii = false;
            m_p += length;
        }
    }

    // Returns -1 for a byte that is not a hex digit; callers must test for it before shifting the
    // result into a number.
    static int hexValue(Byte c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The general path, taken from the first backslash: decodes from `start`
    // into UTF-16. A \u escape of a lone surrogate is kept as that unit.
    QString parseEscapedString(const Byte *opening, const Byte *start)
    {
        // The shared buffer keeps its capacity between strings. It can be reused because the
        // returned QString copies the units out and no other string is parsed while this one is
        // being decoded.
        std::u16string &out = m_scratch;
        out.clear();
        const Byte *p = start;
        for (;;) {
            const Byte *plain = skipPlainAscii(p, m_end);
            out.append(p, plain); // ASCII bytes widen to UTF-16 units
            p = plain;
            if (p == m_end)
                fail("unterminated string", opening);
            const Byte c = *p;
            if (c == '"') {
                // The member cursor moves only here, on success; until then `p` does the walking
                // and supplies the error offsets.
                m_p = p + 1;
                return QString(reinterpret_cast<const QChar *>(out.data()), qsizetype(out.size()));
            }
            if (c < 0x20)
                fail("unescaped control character in string", p);
            if (c >= 0x80) {
                char32_t codePoint;
                const int length = utf8SequenceLength(p, m_end, codePoint);
                if (length == 0)
                    fail("invalid UTF-8 in string", p);
                // Code points beyond the 16-bit range become a surrogate pair. For U+1F600 the
                // remainder is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
                // 0x200, give DE00.
                if (codePoint >= 0x10000) {
                    out.push_back(char16_t(0xD800 + ((codePoint - 0x10000) >> 10)));
                    out.push_back(char16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
                } else {
                    out.push_back(char16_t(codePoint));
                }
                p += length;
                continue;
            }
            // Backslash.
            if (m_end - p < 2)
                fail("unterminated string", opening);
            switch (p[1]) {
            case '"':
                out.push_back(u'"');
                break;
            case '\\':
                out.push_back(u'\\');
                break;
            case '/':
                out.push_back(u'/');
                break;
            case 'b':
                out.push_back(u'\b');
                break;
            case 'f':
                out.push_back(u'\f');
                break;
            case 'n':
                out.push_back(u'\n');
                break;
            case 'r':
                out.push_back(u'\r');
                break;
            case 't':
                out.push_back(u'\t');
                break;
            case 'u': {
                // The whole escape is six bytes, backslash and 'u' included, so this covers the
                // four digit reads below.
                if (m_end - p < 6)
                    fail("invalid \\u escape", p);
                int unit = 0;
                for (int i = 2; i < 6; ++i) {
                    const int digit = hexValue(p[i]);
                    if (digit < 0)
                        fail("invalid \\u escape", p);
                    unit = unit << 4 | digit;
                }
                out.push_back(char16_t(unit));
                p += 6;
                continue;
            }
            default:
                fail("invalid escape", p);
            }
            p += 2;
        }
    }

    // Checks the grammar by hand while gathering an integer magnitude and a decimal exponent.
    // Integers that fit qint64 are returned exactly; everything else is converted from the same
    // bytes by from_chars.
    JsonValue parseNumber()
    {
        const Byte *start = m_p;
        const Byte *p = m_p;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        if (p == m_end || *p < '0' || *p > '9')
            fail("invalid number", start);
        const Byte *integerStart = p;
        quint64 magnitude = 0;
        bool overflow = false;
        if (*p == '0') {
            ++p;
            if (p != m_end && *p >= '0' && *p <= '9')
                fail("leading zeros are not allowed", start);
        } else {
            while (p != m_end && *p >= '0' && *p <= '9') {
                const quint64 digit = quint64(*p - '0');
                // Tests before multiplying, so the magnitude never wraps. At 1844674407370955161 a
                // further digit 5 still fits, giving the largest quint64, while 6 sets the flag.
                // Once set, the flag stays set and the magnitude is no longer used.
                if (magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
                    overflow = true;
                else
                    magnitude = magnitude * 10 + digit;
                ++p;
            }
        }
        const Byte *integerEnd = p;
        bool integral = true;
        const Byte *fractionStart = nullptr;
        const Byte *fractionEnd = nullptr;
        if (p != m_end && *p == '.') {
            integral = false;
            ++p;
            fractionStart = p;
            while (p != m_end && *p >= '0' && *p <= '9')
                ++p;
            fractionEnd = p;
            if (fractionStart == fractionEnd)
                fail("expected a digit after the decimal point", p);
        }
        qint64 exponent = 0;
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            bool exponentNegative = false;
            if (p != m_end && (*p == '+' || *p == '-')) {
                exponentNegative = *p == '-';
                ++p;
            }
            const Byte *exponentStart = p;
            while (p != m_end && *p >= '0' && *p <= '9') {
                // Saturates: past a billion the number is zero or infinite anyway.
                if (exponent < 1000000000)
                    exponent = exponent * 10 + (*p - '0');
                ++p;
            }
            if (p == exponentStart)
                fail("expected a digit in the exponent", p);
            if (exponentNegative)
                exponent = -exponent;
        }
        m_p = p;

        if (integral && !overflow) {
            constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max());
            if (!negative && magnitude <= limit)
                return JsonValue(qint64(magnitude));
            if (negative && magnitude == 0)
                return JsonValue(-0.0); // keeps the sign through a round trip
            // The negative range reaches one further than the positive: for -9223372036854775808
            // the magnitude is limit + 1. Negating in unsigned arithmetic avoids signed overflow.
            // A positive 9223372036854775808 falls through and becomes a double.
            if (negative && magnitude <= limit + 1)
                return JsonValue(qint64(0 - magnitude));
        }

        double value = 0;
        // from_chars ignores the locale and rounds to the nearest double. The grammar is already
        // checked, so it should consume exactly the bytes up to `p`; the test on `end` below
        // enforces that.
        const auto [end, error] = std::from_chars(reinterpret_cast<const char *>(start),
            reinterpret_cast<const char *>(p), value, std::chars_format::general);
        // This error covers both too large and too small and leaves `value` unset, so the two are
        // told apart here.
        if (error == std::errc::result_out_of_range) {
            // Decide overflow from underflow by the decimal magnitude: the
            // position of the first significant digit plus the exponent.
            qint64 magnitudeExponent = 0;
            const Byte *firstNonZero = integerStart;
            while (firstNonZero != integerEnd && *firstNonZero == '0')
                ++firstNonZero;
            if (firstNonZero != integerEnd) {
                magnitudeExponent = qint64(integerEnd - firstNonZero);
            } else if (fractionStart) {
                const Byte *q = fractionStart;
                while (q != fractionEnd && *q == '0')
                    ++q;
                magnitudeExponent = -qint64(q - fractionStart);
            }
            // 1e999 has one integer digit, so 1 + 999 is positive and the number is rejected.
            // 0.001e-400 has two zeros after the point, so -2 - 400 is negative and it becomes
            // zero with its sign kept.
            if (magnitudeExponent + exponent > 0)
                fail("number too large for a double", start);
            value = negative ? -0.0 : 0.0;
        } else if (error != std::errc() || end != reinterpret_cast<const char *>(p)) {
            fail("invalid number", start);
        }
        if (!std::isfinite(value))
            fail("number too large for a double", start);
        return JsonValue(value);
    }

    struct KeySlot
    {
        QString text;
        // -1 marks an unused slot. No key has that length, so the uninitialised bytes are never
        // compared, not even for the empty key.
        qsizetype length = -1;
        char bytes[32];
    };

    const Byte *m_begin;
    const Byte *m_p;
    const Byte *m_end;
    // The deepest container level accepted, compared in checkDepth.
    int m_maxDepth;
    std::u16string m_scratch;
    std::array<KeySlot, 64> m_keys;
};

// ---- Writer

class Writer
{
public:
    // Writes into `out` from its start; its capacity is kept and grown.
    Writer(const JsonWriteOptions &options, QByteArray &out)
        : m_options(options)
        , m_out(out)
    {
        // Growing the size to the full capacity makes memory the caller already owns writable
        // without another allocation. The old content is overwritten, and bytes from m_size on are
        // meaningless until finish() cuts them off.
        m_out.resize(std::max<qsizetype>(m_out.capacity(), 256));
    }

    // Must be the last call: before it the buffer's size is the available room, not the length of
    // the JSON.
    void finish() { m_out.resize(m_size); }

    void writeValue(const JsonValue &value, int depth)
    {
        switch (value.type()) {
        case JsonType::Null:
            append("null", 4);
            break;
        case JsonType::Bool:
            if (value.toBool())
                append("true", 4);
            else
                append("false", 5);
            break;
        case JsonType::Integer: {
            // The longest qint64, -9223372036854775808, takes 20 characters, so to_chars cannot
            // run out of room.
            char *out = reserve(24);
            const auto result = std::to_chars(out, out + 24, value.toInteger());
            m_size += qsizetype(result.ptr - out);
            break;
        }
        case JsonType::Double: {
            const double number = value.toDouble();
            if (!std::isfinite(number))
                throw JsonError(QStringLiteral("cannot write a non-finite number"));
            // Without a precision, to_chars writes the shortest digits that read back to the same
            // double, at most 24 characters, as in -2.2250738585072014e-308.
            char *out = reserve(32);
            const auto result = std::to_chars(out, out + 32, number);
            m_size += qsizetype(result.ptr - out);
            break;
        }
        case JsonType::String:
            writeString(value.toString());
            break;
        case JsonType::Array:
            writeArray(value.toArray(), depth);
            break;
        case JsonType::Object:
            writeObject(value.toObject(), depth);
            break;
        }
    }

private:
    // Returns the write position with room for `count` bytes but does not advance m_size; the
    // caller adds what it really wrote. Growth may move the buffer, so an earlier pointer is
    // invalid after another call. Doubling keeps the number of reallocations low: at size 256 with
    // 250 used, asking for 24 grows it to 512.
    char *reserve(qsizetype count)
    {
        if (m_size + count > m_out.size())
            m_out.resize(std::max(m_out.size() * 2, m_size + count));
        return m_out.data() + m_size;
    }

    void append(const char *text, qsizetype length)
    {
        std::memcpy(reserve(length), text, size_t(length));
        m_size += length;
    }

    void appendChar(char c)
    {
        *reserve(1) = c;
        ++m_size;
    }

    // Writes a line break and two spaces per level in one reservation, so depth 2 takes five
    // bytes.
    void newline(int depth)
    {
        char *out = reserve(1 + 2 * qsizetype(depth));
        *out++ = '\n';
        std::memset(out, ' ', size_t(2 * depth));
        m_size += 1 + 2 * qsizetype(depth);
    }

    // In pretty mode elements are indented one level deeper than the closing bracket, which lines
    // up with the line that opened the array. An empty array stays "[]" in either mode.
    void writeArray(const JsonArray &array, int depth)
    {
        if (array.empty()) {
            append("[]", 2);
            return;
        }
        appendChar('[');
        bool first = true;
        for (const JsonValue &element : array) {
            if (!first)
                appendChar(',');
            first = false;
            if (m_options.pretty)
                newline(depth + 1);
            writeValue(element, depth + 1);
        }
        if (m_options.pretty)
            newline(depth);
        appendChar(']');
    }

    // Shared by the sorted and insertion-order loops. The comma is written before the member
    // rather than after it, so none trails the last one.
    void writeMember(const JsonMember &member, bool first, int depth)
    {
        if (!first)
            appendChar(',');
        if (m_options.pretty) {
            newline(depth + 1);
            writeString(member.key);
            append(" : ", 3);
        } else {
            writeString(member.key);
            appendChar(':');
        }
        writeValue(member.value, depth + 1);
    }

    void writeObject(const JsonObject &object, int depth)
    {
        if (object.isEmpty()) {
            append("{}", 2);
            return;
        }
        appendChar('{');
        if (m_options.sortedKeys && object.size() > 1) {
            // Sorts pointers, so no key or value is copied and the object keeps its own order.
            // They stay valid because the object is not changed during writing.
            std::vector<const JsonMember *> sorted;
            sorted.reserve(size_t(object.size()));
            for (const JsonMember &member : object)
                sorted.push_back(&member);
            std::sort(sorted.begin(), sorted.end(), [](const JsonMember *a, const JsonMember *b) {
                // Comparing raw UTF-16 units would give another order: U+1F600 begins with unit
                // D83D and would come before U+FF61, although its code point is higher.
                return json_detail::utf16CodePointLess(a->key, b->key);
            });
            bool first = true;
            for (const JsonMember *member : sorted) {
                writeMember(*member, first, depth);
                first = false;
            }
        } else {
            bool first = true;
            for (const JsonMember &member : object) {
                writeMember(member, first, depth);
                first = false;
            }
        }
        if (m_options.pretty)
            newline(depth);
        appendChar('}');
    }

    void writeString(QStringView text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
        const qsizetype count = text.size();
        appendChar('"');
        // In chunks, so the worst case (6 bytes per unit) never reserves much more than needed.
        constexpr qsizetype chunk = 4096;
        qsizetype i = 0;
        while (i < count) {
            const qsizetype chunkEnd = std::min(count, i + chunk);
            char *const begin = reserve((chunkEnd - i) * 6 + 8);
            char *out = begin;
            while (i < chunkEnd) {
#ifdef __SSE2__
                // Eight units at a time while they are ASCII that needs no
                // escape: most of any text, written a byte per unit.
                while (chunkEnd - i >= 8) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
                    // Signed: a unit from 0x8000 up counts as below 0x20.
                    const __m128i escaped
                        = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(0x20)),
                                           _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7F))),
                            _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'"')),
                                _mm_cmpeq_epi16(v, _mm_set1_epi16(u'\\'))));
                    // The mask has two bits per unit, hence the division by two below: if the
                    // fourth unit is a quote, the lowest set bit is 6 and three plain units are
                    // kept.
                    const unsigned mask = unsigned(_mm_movemask_epi8(escaped));
                    // All eight bytes are stored (the room reserved above
                    // holds them); only the plain units before the first
                    // other one are kept.
                    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
                    const int plain = mask == 0 ? 8 : std::countr_zero(mask) / 2;
                    out += plain;
                    i += plain;
                    if (plain < 8)
                        break;
                }
                // The vector loop may have used up the chunk exactly, and units[i] could then lie
                // past the end of the text.
                if (i == chunkEnd)
                    break;
#endif
                const char16_t u = units[i];
                if (u < 0x80) {
                    // Must agree with the vector test above on what is plain, or the output would
                    // depend on which path a unit took. 0x7F counts as plain in both.
                    if (u >= 0x20 && u != u'"' && u != u'\\') {
                        *out++ = char(u);
                    } else {
                        *out++ = '\\';
                        switch (u) {
                        case u'"':
                            *out++ = '"';
                            break;
                        case u'\\':
                            *out++ = '\\';
                            break;
                        case u'\b':
                            *out++ = 'b';
                            break;
                        case u'\f':
                            *out++ = 'f';
                            break;
                        case u'\n':
                            *out++ = 'n';
                            break;
                        case u'\r':
                            *out++ = 'r';
                            break;
                        case u'\t':
                            *out++ = 't';
                            break;
                        default:
                            *out++ = 'u';
                            *out++ = '0';
                            *out++ = '0';
                            *out++ = hex[u >> 4];
                            *out++ = hex[u & 0xF];
                        }
                    }
                    ++i;
                } else if (u < 0x800) {
                    *out++ = char(0xC0 | (u >> 6));
                    *out++ = char(0x80 | (u & 0x3F));
                    ++i;
                } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00
                    && units[i + 1] <= 0xDFFF) {
                    // Joins the halves again: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // U+1F600, written as F0 9F 98 80.
                    const char32_t codePoint = 0x10000 + ((char32_t(u) - 0xD800) << 10)
                        + (char32_t(units[i + 1]) - 0xDC00);
                    *out++ = char(0xF0 | (codePoint >> 18));
                    *out++ = char(0x80 | ((codePoint >> 12) & 0x3F));
                    *out++ = char(0x80 | ((codePoint >> 6) & 0x3F));
                    *out++ = char(0x80 | (codePoint & 0x3F));
                    // The low half is looked up against `count`, not chunkEnd, so a pair split by
                    // a chunk boundary is still written whole. `i` may then pass chunkEnd by one,
                    // and the next chunk starts from there.
                    i += 2;
                } else if (u >= 0xD800 && u <= 0xDFFF) {
                    // A lone surrogate has no UTF-8 form; the escape keeps it exactly.
                    *out++ = '\\';
                    *out++ = 'u';
                    *out++ = hex[u >> 12];
                    *out++ = hex[(u >> 8) & 0xF];
                    *out++ = hex[(u >> 4) & 0xF];
                    *out++ = hex[u & 0xF];
                    ++i;
                } else {
                    *out++ = char(0xE0 | (u >> 12));
                    *out++ = char(0x80 | ((u >> 6) & 0x3F));
                    *out++ = char(0x80 | (u & 0x3F));
                    ++i;
                }
            }
            // Commits the chunk; the next reserve() may move the buffer, so `begin` and `out` are
            // not carried over.
            m_size += qsizetype(out - begin);
        }
        appendChar('"');
    }

    const JsonWriteOptions m_options;
    // The caller's buffer, held by reference; it must outlive the writer.
    QByteArray &m_out;
    // Bytes of JSON written so far, never more than the buffer's current size.
    qsizetype m_size = 0;
};

} // namespace

JsonValue parseJson(QByteArrayView utf8, const JsonParseOptions &options)
{
    return Parser(utf8, options).parseDocument();
}

QByteArray writeJson(const JsonValue &value, const JsonWriteOptions &options)
{
    QByteArray out;
    writeJson(value, out, options);
    return out;
}

void writeJson(const JsonValue &value, QByteArray &out, const JsonWriteOptions &options)
{
    Writer writer(options, out);
    try {
        writer.writeValue(value, 0);
    } catch (...) {
        // A throw midway leaves the buffer padded to its working size with partial output, so it
        // is emptied before the exception goes on to the caller.
        out.clear();
        throw;
    }
    writer.finish();
}

} // namespace vantrel
