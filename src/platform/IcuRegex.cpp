/*
 * Compiles ICU regular expressions and runs them over UTF-16 text held by the caller, to find,
 * list and replace matches. A compiled pattern is kept once behind a shared pointer, and each scan
 * or searcher clones its own ICU matcher from it. The convenience forms firstMatch, matches and
 * replaceAll go through enumerateMatches, which passes one match at a time to a visitor. ICU calls
 * back while it works; the callbacks check the limits or ask the progress visitor, and note why a
 * scan ended in state that is read after ICU returns. IcuRegexSearcher instead keeps one matcher
 * and one opened text for repeated searches in parts of that text.
 */
#include "platform/IcuRegex.h"

#include <QScopeGuard>

#include <unicode/uregex.h>
#include <unicode/utext.h>

#include <exception>
#include <limits>
#include <utility>

namespace vantrel {

namespace {

// The texts are fragments without capital or full stop, because the IcuRegex constructor may add "
// at offset N" and userMessage() puts the result into a sentence. A code without its own text
// gives ICU's name for it.
QString describeCompileError(UErrorCode code)
{
    switch (code) {
    case U_REGEX_RULE_SYNTAX:
        return QStringLiteral("syntax error");
    case U_REGEX_BAD_ESCAPE_SEQUENCE:
        return QStringLiteral("unrecognized backslash escape sequence");
    case U_REGEX_PROPERTY_SYNTAX:
        return QStringLiteral("incorrect Unicode property");
    case U_REGEX_UNIMPLEMENTED:
        return QStringLiteral("use of a feature that is not implemented");
    case U_REGEX_MISMATCHED_PAREN:
        return QStringLiteral("incorrectly nested parentheses");
    case U_REGEX_NUMBER_TOO_BIG:
        return QStringLiteral("decimal number is too large");
    case U_REGEX_BAD_INTERVAL:
        return QStringLiteral("error in {min,max} interval");
    case U_REGEX_MAX_LT_MIN:
        return QStringLiteral("in {min,max}, max is less than min");
    case U_REGEX_INVALID_BACK_REF:
        return QStringLiteral("back-reference to a non-existent capture group");
    case U_REGEX_INVALID_FLAG:
        return QStringLiteral("invalid match mode flag");
    case U_REGEX_LOOK_BEHIND_LIMIT:
        return QStringLiteral("look-behind must have a bounded maximum length");
    case U_REGEX_SET_CONTAINS_STRING:
        return QStringLiteral("a set cannot contain strings");
    case U_REGEX_MISSING_CLOSE_BRACKET:
        return QStringLiteral("missing closing bracket");
    case U_REGEX_INVALID_RANGE:
        return QStringLiteral("in a character range [x-y], x is greater than y");
    case U_REGEX_PATTERN_TOO_BIG:
        return QStringLiteral("pattern is too big or too complex");
    case U_REGEX_INVALID_CAPTURE_GROUP_NAME:
        return QStringLiteral("invalid capture group name");
    default:
        return QString::fromLatin1(u_errorName(code));
    }
}

// ICU reports a compile error as a line (1-based) and an offset in that line.
qsizetype absoluteOffset(QStringView pattern, const UParseError &error)
{
    // A negative offset means there is no position to report; the constructor then leaves the
    // offset out of the description.
    if (error.offset < 0)
        return -1;
    qsizetype lineStart = 0;
    for (int line = 1; line < error.line; ++line) {
        const qsizetype next = pattern.indexOf(u'\n', lineStart);
        if (next < 0)
            break;
        lineStart = next + 1;
    }
    return lineStart + error.offset;
}

// The option bits have a numbering of their own that differs from ICU's, so each one is translated
// and the value must not be cast. A new option needs a line here to have an effect.
uint32_t icuFlags(IcuRegexOptions options)
{
    uint32_t flags = 0;
    if (options & IcuRegexOption::caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & IcuRegexOption::allowCommentsAndWhitespace)
        flags |= UREGEX_COMMENTS;
    if (options & IcuRegexOption::ignoreMetacharacters)
        flags |= UREGEX_LITERAL;
    if (options & IcuRegexOption::dotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (options & IcuRegexOption::anchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    if (options & IcuRegexOption::useUnixLineSeparators)
        flags |= UREGEX_UNIX_LINES;
    if (options & IcuRegexOption::useUnicodeWordBoundaries)
        flags |= UREGEX_UWORD;
    return flags;
}

// Lets RegexHandle close the ICU object on every way out, exceptions included.
struct RegexCloser
{
    void operator()(URegularExpression *regex) const { uregex_close(regex); }
};
using RegexHandle = std::unique_ptr<URegularExpression, RegexCloser>;

// State shared with ICU's callbacks during one scan. The callbacks run inside
// ICU's C code, so they never throw: a failure of the progress visitor is kept
// and rethrown once ICU has returned.
struct ScanContext
{
    const IcuRegexScan *scan = nullptr;
    // Meaningful only after limitsReached() returned true or askProgress() returned false.
    IcuRegexStatus stopReason = IcuRegexStatus::completed;
    // Set only when the progress visitor threw; enumerateMatches rethrows it in place of returning
    // stopReason.
    std::exception_ptr failure;
    // Counts onFindProgress calls over the whole scan, not per match, so the checks keep their
    // spacing when matches are frequent.
    quint64 findCalls = 0;

    // The flag is tested before the clock, so a scan that is both cancelled and late ends as
    // cancelled. A relaxed load is enough because only the value of the flag itself is used here.
    bool limitsReached()
    {
        const IcuRegexLimits &limits = scan->limits;
        if (limits.cancelled && limits.cancelled->load(std::memory_order_relaxed)) {
            stopReason = IcuRegexStatus::cancelled;
            return true;
        }
        if (!limits.deadline.isForever() && limits.deadline.hasExpired()) {
            stopReason = IcuRegexStatus::timedOut;
            return true;
        }
        return false;
    }

    // True means go on, also when there is no visitor. A refusal and an exception both end the
    // scan as stopped; only the kept exception tells them apart.
    bool askProgress()
    {
        if (!scan->progress)
            return true;
        try {
            if (scan->progress())
                return true;
            stopReason = IcuRegexStatus::stopped;
        } catch (...) {
            failure = std::current_exception();
            stopReason = IcuRegexStatus::stopped;
        }
        return false;
    }
};

// Called every few thousand steps of one match attempt.
UBool U_CALLCONV onMatchSteps(const void *context, int32_t)
{
    // ICU hands the context back as const, but it points to the non-const local in
    // enumerateMatches, so casting the const away is valid. Returning false from here makes ICU
    // fail with U_REGEX_STOPPED_BY_CALLER.
    auto *scan = static_cast<ScanContext *>(const_cast<void *>(context));
    if (scan->limitsReached())
        return false;
    return scan->askProgress();
}

// Called before match attempts at successive positions; the clock is read only
// every so often because this runs once per position of the text.
UBool U_CALLCONV onFindProgress(const void *context, int64_t)
{
    auto *scan = static_cast<ScanContext *>(const_cast<void *>(context));
    const quint64 calls = ++scan->findCalls;
    // The masks select every 64th call for the limits and every 4096th for the visitor. As 4096 is
    // a multiple of 64, the limits have been checked first whenever the visitor is asked.
    if ((calls & 0x3f) == 0 && scan->limitsReached())
        return false;
    if ((calls & 0xfff) == 0)
        return scan->askProgress();
    return true;
}

// Codes with a meaning of their own must be handled before this is called: a stop by a callback
// would be reported here as tooComplex, and so would a reached step limit.
[[noreturn]] void throwEngineError(UErrorCode code)
{
    if (code == U_REGEX_STACK_OVERFLOW || code == U_REGEX_TIME_OUT
        || code == U_MEMORY_ALLOCATION_ERROR || code == U_REGEX_PATTERN_TOO_BIG)
        throw IcuRegexError(IcuRegexError::Kind::tooComplex,
            QStringLiteral("The regular expression needs more memory than "
                           "this text allows. Simplify the pattern."));
    throw IcuRegexError(IcuRegexError::Kind::tooComplex,
        QStringLiteral("The regular expression could not be applied (%1).")
            .arg(QString::fromLatin1(u_errorName(code))));
}

// Returns normally for completed and stopped. firstMatch stops its scan on purpose at the first
// match, so stopped is not an error here.
void throwForStatus(IcuRegexStatus status)
{
    if (status == IcuRegexStatus::timedOut)
        throw IcuRegexError(IcuRegexError::Kind::timedOut,
            QStringLiteral("The regular expression took too long on this text "
                           "and was stopped."));
    if (status == IcuRegexStatus::cancelled)
        throw IcuRegexError(IcuRegexError::Kind::cancelled,
            QStringLiteral("The regular expression search was cancelled."));
}

} // namespace

IcuRegexError::IcuRegexError(Kind kind, QString description, qsizetype patternOffset)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_patternOffset(patternOffset)
{ }

QString IcuRegexError::userMessage() const
{
    // Only an invalid pattern has a fragment as its description, as in "The regular expression is
    // not valid: incorrectly nested parentheses at offset 3."; the other kinds already carry a
    // whole sentence.
    if (m_kind == Kind::invalidPattern)
        return QStringLiteral("The regular expression is not valid: %1.").arg(m_description);
    return m_description;
}

// What all copies of an IcuRegex share. It is filled in by the constructor and const from then on.
// The prototype is never used to match, since matching changes a matcher's state; it is only
// cloned and asked about its groups.
struct IcuRegex::Compiled
{
    QString pattern;
    IcuRegexOptions options;
    int captureCount = 0;
    RegexHandle prototype;

    // A matcher of its own for one scan; the compiled pattern is shared and
    // read-only, which ICU allows from several threads.
    RegexHandle matcher() const
    {
        UErrorCode status = U_ZERO_ERROR;
        RegexHandle clone(uregex_clone(prototype.get(), &status));
        if (U_FAILURE(status))
            throwEngineError(status);
        return clone;
    }
};

IcuRegex::IcuRegex(QStringView pattern, IcuRegexOptions options)
{
    // ICU takes the pattern length as int32_t, so a longer pattern would be cut or turned negative
    // by the cast below.
    if (pattern.size() > std::numeric_limits<int32_t>::max())
        throw IcuRegexError(
            IcuRegexError::Kind::invalidPattern, QStringLiteral("pattern is too long"));
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern = pattern.toString();
    compiled->options = options;
    UParseError parseError {};
    UErrorCode status = U_ZERO_ERROR;
    compiled->prototype.reset(uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()),
        int32_t(pattern.size()), icuFlags(options), &parseError, &status));
    if (U_FAILURE(status)) {
        const qsizetype offset = absoluteOffset(pattern, parseError);
        QString description = describeCompileError(status);
        if (offset >= 0)
            description += QStringLiteral(" at offset %1").arg(offset);
        throw IcuRegexError(IcuRegexError::Kind::invalidPattern, description, offset);
    }
    // Kept so that later scans can size their group lists without asking ICU; group 0 is not in
    // the count.
    compiled->captureCount = uregex_groupCount(compiled->prototype.get(), &status);
    m_compiled = std::move(compiled);
}

const QString &IcuRegex::pattern() const
{
    return m_compiled->pattern;
}

IcuRegexOptions IcuRegex::options() const
{
    return m_compiled->options;
}

int IcuRegex::captureCount() const
{
    return m_compiled->captureCount;
}

int IcuRegex::groupNumber(QStringView name) const
{
    // The length limit protects the cast to int32_t below, as in the constructor.
    if (name.isEmpty() || name.size() > std::numeric_limits<int32_t>::max())
        return -1;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t number = uregex_groupNumberFromName(m_compiled->prototype.get(),
        reinterpret_cast<const UChar *>(name.utf16()), int32_t(name.size()), &status);
    // ICU reports an unknown name through the status, which becomes -1 here and not an exception.
    return U_FAILURE(status) ? -1 : number;
}

// Clones a matcher, attaches the text and the callbacks, then loops: find a match, copy its group
// ranges, call the visitor, check the limits. Running out of time, being cancelled or being
// stopped comes back as the status; engine failures and exceptions from visitors are thrown.
IcuRegexStatus IcuRegex::enumerateMatches(
    QStringView text, const MatchVisitor &visitor, const IcuRegexScan &scan) const
{
    const TextRange range = scan.range.value_or(TextRange {0, text.size()});
    Q_ASSERT(range.isWithin(text.size()));
    if (!range.isWithin(text.size()))
        throw IcuRegexError(IcuRegexError::Kind::tooComplex,
            QStringLiteral("The searched range lies outside the text."));

    ScanContext context;
    context.scan = &scan;
    // A scan that is already cancelled or late ends here, before a matcher is cloned and before
    // any match is reported.
    if (context.limitsReached())
        return context.stopReason;

    // ICU functions do nothing when the status they are given already holds a failure, so the
    // setup calls below run in a row and are checked once at the end.
    RegexHandle regex = m_compiled->matcher();
    URegularExpression *re = regex.get();
    UErrorCode status = U_ZERO_ERROR;
    // Our own UTF-16 text as one chunk: no copy, 64-bit offsets.
    static const UChar empty = 0;
    // An empty view may hold a null pointer, so ICU is given the address of a static unit with
    // length 0 instead.
    UText *utext = utext_openUChars(nullptr,
        text.isEmpty() ? &empty : reinterpret_cast<const UChar *>(text.utf16()), text.size(),
        &status);
    const auto closeText = qScopeGuard([utext] { utext_close(utext); });
    uregex_setUText(re, utext, &status);
    // The region limits where matches may lie, while the reported offsets still count from the
    // start of the text.
    if (scan.range)
        uregex_setRegion64(re, range.location, range.end(), &status);
    // The callbacks keep a pointer to the local context. That works because the matcher belongs to
    // this call alone and is closed when it returns.
    uregex_setMatchCallback(re, onMatchSteps, &context, &status);
    uregex_setFindProgressCallback(re, onFindProgress, &context, &status);
    if (U_FAILURE(status))
        throwEngineError(status);

    // With candidates, matches are tried as find tries them, at whole code
    // points and never overlapping, but only at the candidate positions; the
    // limits and the progress visitor are consulted as often as find would.
    const bool candidatesOnly = scan.nextCandidate && !scan.range;
    const qsizetype size = text.size();
    const char16_t *units = text.utf16();
    // Captured by reference, so it carries the position to continue from across calls of
    // findAtCandidates.
    qsizetype searchFrom = 0;
    // Takes the place of uregex_findNext and keeps its contract: true leaves the match in `re`,
    // false with a good status means no more matches, and false with a failure in `status` is
    // sorted out by the loop below.
    const auto findAtCandidates = [&]() -> bool {
        qsizetype checkedAt = searchFrom;
        quint64 attempts = 0;
        // The end position itself is tried too, because an empty match can lie there.
        while (searchFrom <= size) {
            const qsizetype candidate = scan.nextCandidate(searchFrom);
            if (candidate < 0 || candidate > size)
                return false;
            // A candidate before searchFrom must not move the scan backwards, or a match could be
            // reported twice and the loop might not end.
            const qsizetype at = qMax(candidate, searchFrom);
            // Example: in a text that is one surrogate pair, candidate 1 falls between the halves,
            // so the search moves on to 2, the end of the text.
            if (at > 0 && at < size && QChar::isLowSurrogate(units[at])
                && QChar::isHighSurrogate(units[at - 1])) {
                searchFrom = at + 1; // inside a code point
                continue;
            }
            // uregex_lookingAt64 does not call onFindProgress, so its checks are made here: at
            // every 64th attempt, or once 4096 units have been passed since the last check,
            // because few candidates can lie far apart.
            if ((++attempts & 0x3f) == 0 || at - checkedAt >= 0x1000) {
                checkedAt = at;
                if (context.limitsReached() || !context.askProgress()) {
                    // Sets the code ICU would give, so that the loop below treats this stop like
                    // one from a callback.
                    status = U_REGEX_STOPPED_BY_CALLER;
                    return false;
                }
            }
            // Tries a match that starts exactly at `at`. The rest of the text stays visible, so
            // anchors and look-behind work as in a normal search.
            if (uregex_lookingAt64(re, at, &status)) {
                const int64_t end = uregex_end64(re, 0, &status);
                // A match from 5 to 8 continues at 8; an empty match at 5 continues at 6, since it
                // would otherwise be found again without end.
                searchFrom = end > at ? qsizetype(end) : at + 1;
                return true;
            }
            if (U_FAILURE(status))
                return false;
            searchFrom = at + 1;
        }
        return false;
    };

    const int groupCount = m_compiled->captureCount;
    // Reused for every match of the scan. A visitor that wants to keep a match must copy it, as
    // firstMatch and matches do.
    IcuRegexMatch match;
    match.groups.resize(groupCount + 1);
    for (;;) {
        const bool found = candidatesOnly ? findAtCandidates() : uregex_findNext(re, &status);
        // Must come before the U_FAILURE test: this code counts as a failure too and would
        // otherwise be thrown as an engine error.
        if (status == U_REGEX_STOPPED_BY_CALLER) {
            if (context.failure)
                std::rethrow_exception(context.failure);
            return context.stopReason;
        }
        if (U_FAILURE(status))
            throwEngineError(status);
        if (!found)
            return IcuRegexStatus::completed;
        for (int group = 0; group <= groupCount; ++group) {
            // ICU gives -1 for a group that took no part. For "(a)|(b)" on "b", group 1 becomes
            // notFound and group 2 becomes location 0, length 1.
            const int64_t start = uregex_start64(re, group, &status);
            const int64_t end = uregex_end64(re, group, &status);
            match.groups[group] = start < 0 ? TextRange {TextRange::notFound, 0}
                                            : TextRange {qsizetype(start), qsizetype(end - start)};
        }
        if (U_FAILURE(status))
            throwEngineError(status);
        // ICU is not running at this point, so an exception from the visitor may pass straight
        // through; the guard and the handle clean up.
        if (!visitor(match))
            return IcuRegexStatus::stopped;
        // Short matches close together may give the callbacks few chances to check, so the limits
        // are tested after each match. A deadline that passes during the last match therefore
        // gives timedOut, even if no further match exists.
        if (context.limitsReached())
            return context.stopReason;
    }
}

// Lives on the heap, so its address stays valid as the callback context for as long as the
// searcher exists. Holding `compiled` lets the searcher outlive the IcuRegex it was made from.
struct IcuRegexSearcher::State
{
    std::shared_ptr<const IcuRegex::Compiled> compiled;
    RegexHandle matcher;
    UText *text = nullptr;
    qsizetype size = 0;
    IcuRegexMatch match;
    std::function<bool()> progress;
    // A failure of the progress visitor, passed on once ICU has returned.
    std::exception_ptr failure;

    // Registered only while `progress` holds a function, so it is called without a test.
    // Exceptions must not cross ICU's C code; they are kept for firstMatch to rethrow.
    static UBool U_CALLCONV onSteps(const void *context, int32_t)
    {
        auto *state = static_cast<State *>(const_cast<void *>(context));
        try {
            return state->progress();
        } catch (...) {
            state->failure = std::current_exception();
            return false;
        }
    }

    ~State()
    {
        // The matcher was given this text, so it is closed before the text is.
        matcher.reset();
        if (text)
            utext_close(text);
    }
};

// Does the costly setup once: one clone and one opened text serve all later searches. If a step
// throws, the State already made releases what it holds.
IcuRegexSearcher::IcuRegexSearcher(const IcuRegex &regex, QStringView text)
    : m_state(std::make_unique<State>())
{
    m_state->compiled = regex.m_compiled;
    m_state->matcher = m_state->compiled->matcher();
    m_state->size = text.size();
    m_state->match.groups.resize(m_state->compiled->captureCount + 1);
    UErrorCode status = U_ZERO_ERROR;
    static const UChar empty = 0;
    m_state->text = utext_openUChars(nullptr,
        text.isEmpty() ? &empty : reinterpret_cast<const UChar *>(text.utf16()), text.size(),
        &status);
    uregex_setUText(m_state->matcher.get(), m_state->text, &status);
    if (U_FAILURE(status))
        throwEngineError(status);
}

IcuRegexSearcher::~IcuRegexSearcher() = default;

void IcuRegexSearcher::setStepLimit(qint32 units)
{
    UErrorCode status = U_ZERO_ERROR;
    // Negative values are taken as 0, which means no limit.
    uregex_setTimeLimit(m_state->matcher.get(), qMax<qint32>(units, 0), &status);
}

void IcuRegexSearcher::setProgress(std::function<bool()> progress)
{
    m_state->progress = std::move(progress);
    UErrorCode status = U_ZERO_ERROR;
    // An empty function removes the callback, so onSteps never meets an empty `progress`.
    uregex_setMatchCallback(m_state->matcher.get(), m_state->progress ? State::onSteps : nullptr,
        m_state.get(), &status);
}

// Setting the region also resets the matcher, so each search starts at the beginning of its range
// whatever was found before. For location 10 and length 5 the region is 10 to 15, and a match on
// its third character is reported at 12.
std::optional<IcuRegexMatch> IcuRegexSearcher::firstMatch(TextRange range)
{
    if (!range.isWithin(m_state->size))
        throw IcuRegexError(IcuRegexError::Kind::tooComplex,
            QStringLiteral("The searched range lies outside the text."));
    URegularExpression *re = m_state->matcher.get();
    UErrorCode status = U_ZERO_ERROR;
    uregex_setRegion64(re, range.location, range.end(), &status);
    const bool found = uregex_findNext(re, &status);
    // Tested before the general failure check, because throwEngineError would report a reached
    // step limit as tooComplex.
    if (status == U_REGEX_TIME_OUT)
        throw IcuRegexError(IcuRegexError::Kind::timedOut,
            QStringLiteral("The regular expression took too long on this text and was stopped."));
    if (status == U_REGEX_STOPPED_BY_CALLER) {
        // Taking the exception out clears it; otherwise a later search stopped by the visitor
        // would rethrow this old one.
        if (const std::exception_ptr failure = std::exchange(m_state->failure, nullptr))
            std::rethrow_exception(failure);
        throw IcuRegexError(IcuRegexError::Kind::cancelled,
            QStringLiteral("The regular expression search was cancelled."));
    }
    if (U_FAILURE(status))
        throwEngineError(status);
    if (!found)
        return std::nullopt;
    IcuRegexMatch &match = m_state->match;
    for (qsizetype group = 0; group < match.groups.size(); ++group) {
        const int64_t start = uregex_start64(re, int32_t(group), &status);
        const int64_t end = uregex_end64(re, int32_t(group), &status);
        match.groups[group] = start < 0 ? TextRange {TextRange::notFound, 0}
                                        : TextRange {qsizetype(start), qsizetype(end - start)};
    }
    if (U_FAILURE(status))
        throwEngineError(status);
    // Returns a copy, so the caller's match stays as it is when the next search fills
    // m_state->match again.
    return match;
}

// The visitor keeps the first match and stops the scan. Limits are turned into exceptions only
// when nothing was found; an empty result means the scan completed without a match.
std::optional<IcuRegexMatch> IcuRegex::firstMatch(
    QStringView text, const IcuRegexLimits &limits, std::optional<TextRange> range) const
{
    std::optional<IcuRegexMatch> result;
    IcuRegexScan scan;
    scan.range = range;
    scan.limits = limits;
    const IcuRegexStatus status = enumerateMatches(
        text,
        [&](const IcuRegexMatch &match) {
            result = match;
            return false;
        },
        scan);
    if (!result)
        throwForStatus(status);
    return result;
}

// All or nothing: when a limit ends the scan, the exception discards the matches gathered so far.
QList<IcuRegexMatch> IcuRegex::matches(QStringView text, const IcuRegexLimits &limits) const
{
    QList<IcuRegexMatch> result;
    IcuRegexScan scan;
    scan.limits = limits;
    throwForStatus(enumerateMatches(
        text,
        [&](const IcuRegexMatch &match) {
            result.append(match);
            return true;
        },
        scan));
    return result;
}

QString IcuRegex::replaceAll(
    QStringView text, QStringView replacementTemplate, const IcuRegexLimits &limits) const
{
    QString result;
    // End of the last replaced match; the text before it is already in `result`. Replacing "\d" by
    // "<$0>" in "a1b2" appends "a" and "<1>" and sets this to 2, then appends "b" and "<2>" and
    // sets it to 4.
    qsizetype copied = 0;
    bool matched = false;
    IcuRegexScan scan;
    scan.limits = limits;
    throwForStatus(enumerateMatches(
        text,
        [&](const IcuRegexMatch &match) {
            if (!matched) {
                result.reserve(text.size());
                matched = true;
            }
            const TextRange range = match.range();
            result.append(text.mid(copied, range.location - copied));
            result.append(expandTemplate(replacementTemplate, match, text));
            copied = range.end();
            return true;
        },
        scan));
    if (!matched)
        return text.toString();
    result.append(text.mid(copied));
    return result;
}

// `text` must be the one `match` was found in, because the group ranges are offsets into it.
QString IcuRegex::expandTemplate(
    QStringView replacementTemplate, const IcuRegexMatch &match, QStringView text) const
{
    const int groupCount = m_compiled->captureCount;
    // The number of decimal digits in groupCount, at least 1. With 3 groups, "$12" is group 1
    // followed by a literal "2"; with 12 groups, "$123" is group 12 followed by "3".
    int maxDigits = 1;
    for (int n = groupCount; n >= 10; n /= 10)
        ++maxDigits;

    QString result;
    result.reserve(replacementTemplate.size());
    const qsizetype size = replacementTemplate.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = replacementTemplate[i];
        // A backslash at the very end has nothing to escape and is copied as it is by the branch
        // below.
        if (c == u'\\' && i + 1 < size) {
            result.append(replacementTemplate[++i]);
            continue;
        }
        // Compares with '0' to '9' directly, as digits of other scripts do not form a group
        // number. A "$" at the end of the template is literal.
        if (c != u'$' || i + 1 >= size || replacementTemplate[i + 1].unicode() < u'0'
            || replacementTemplate[i + 1].unicode() > u'9') {
            result.append(c);
            continue;
        }
        int group = 0;
        int digits = 0;
        while (digits < maxDigits && i + 1 < size) {
            const char16_t d = replacementTemplate[i + 1].unicode();
            if (d < u'0' || d > u'9')
                break;
            group = group * 10 + (d - u'0');
            ++digits;
            ++i;
        }
        // The digits are used up even when the number is too high: with 12 groups, "$45" gives
        // nothing and does not fall back to group 4 and a "5".
        if (group <= groupCount) {
            const TextRange range = match.group(group);
            if (range.isFound())
                result.append(text.mid(range.location, range.length));
        }
    }
    return result;
}

QString IcuRegex::escapedPattern(QStringView literal)
{
    QString result;
    result.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        const char16_t u = c.unicode();
        const bool isAsciiAlnum
            = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        // A backslash before an ASCII non-alphanumeric character makes it
        // literal in ICU's syntax; white space is escaped too, for comment mode.
        if (u >= 0x09 && u < 0x7f && !isAsciiAlnum && u != u'_')
            result.append(u'\\');
        result.append(c);
    }
    return result;
}

// Escapes just the two characters that expandTemplate treats specially. "cost $1" becomes "cost
// \$1", which expands back to "cost $1" and not to group 1.
QString IcuRegex::escapedTemplate(QStringView literal)
{
    QString result;
    result.reserve(literal.size() + 8);
    for (const QChar c : literal) {
        if (c == u'\\' || c == u'$')
            result.append(u'\\');
        result.append(c);
    }
    return result;
}

} // namespace vantrel
