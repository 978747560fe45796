#include "registry/RecoveryBuffer.h"

#include "registry/RegistryNotifications.h"
#include "registry/Published.h"
#include "registry/TaskCompletion.h"

#include "platform/NotificationCenter.h"
#include "platform/PresentationDeferral.h"
#include "text/DocumentTitle.h"

#include <QFileInfo>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

constexpr qsizetype languageSampleUnits = 256;

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// The first line of the first 256 units, widened to whole grapheme clusters.
QString firstLineSample(const QString &text)
{
    qsizetype end = std::min(text.size(), languageSampleUnits);
    if (end < text.size()) {
        // A small window is enough to finish the cluster that crosses the cut.
        const QString window = text.left(end + 64);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
        finder.setPosition(end);
        if (!finder.isAtBoundary()) {
            const qsizetype next = finder.toNextBoundary();
            end = next < 0 ? window.size() : next;
        }
    }
    for (qsizetype i = 0; i < end; ++i) {
        if (isNewline(text.at(i)))
            return text.left(i);
    }
    return text.left(end);
}

// The word counts of a buffer run on its utility pool.
DocumentWritingStatistics::Settings countingOn(QThreadPool *pool, NotificationCenter &notifications)
{
    DocumentWritingStatistics::Settings settings;
    settings.pool = pool;
    settings.notifications = &notifications;
    return settings;
}

// An index that cannot be a text's (a line starting past its end) is built
// anew rather than trusted.
bool fitsText(const EditorLineIndex &lines, qsizetype length)
{
    return !lines.starts.isEmpty() && lines.starts.first() == 0 && lines.starts.last() <= length;
}

} // namespace

RecoveryBuffer::PreparedText RecoveryBuffer::prepareText(QString text)
{
    EditorTextStorage::reserveEditingRoom(text);
    EditorLineIndex lines = EditorLineIndex::build(text);
    return PreparedText {std::move(text), std::move(lines)};
}

RecoveryBuffer::RecoveryBuffer(const RecoveryDocument &record, const QString &text,
    WorkPools &pools, NotificationCenter &notifications, QObject *parent)
    : RecoveryBuffer(
        record, PreparedText {text, EditorLineIndex::build(text)}, pools, notifications, parent)
{ }

RecoveryBuffer::RecoveryBuffer(const RecoveryDocument &record, PreparedText prepared,
    WorkPools &pools, NotificationCenter &notifications, QObject *parent)
    : QObject(parent)
    , m_pools(pools)
    , m_notifications(notifications)
    , m_id(record.id)
    , m_record(record)
    , m_storage(std::make_unique<EditorTextStorage>(notifications))
    , m_undo(std::make_unique<UndoManager>())
    , m_writingStatistics(
          std::make_unique<DocumentWritingStatistics>(countingOn(pools.utility(), notifications)))
{
    // The font is given to the inserted text as one run; no hook is
    // installed yet, so this records no undo and raises no generation.
    m_storage->setEditorFont(defaultEditorFont());
    if (!prepared.text.isEmpty())
        m_storage->adoptText(std::exchange(prepared.text, QString()));
    m_lines = fitsText(prepared.lines, m_storage->length())
        ? std::move(prepared.lines)
        : EditorLineIndex::build(m_storage->string());
    m_undo->setLevelsOfUndo(undoLevels);

    QPointer<RecoveryBuffer> self(this);
    m_storage->setWillReplace(
        [self](TextRange range, const QString &oldText, const QString &newText) {
            if (self)
                self->textWillReplace(range, oldText, newText);
        });
    m_storage->setDidReplace([self](TextRange range, qsizetype newLength) {
        if (self)
            self->textDidReplace(range, newLength);
    });

    m_retention = m_record.head ? DocumentRetention::stored : DocumentRetention::pending;
    if (m_record.missingOriginal)
        m_originalAvailability = OriginalFileAvailability::unavailable;
    scheduleSyntaxRefresh();
}

RecoveryBuffer::~RecoveryBuffer()
{
    // A running store is left to finish; only the buffer's own timers end.
    if (m_syntaxTask)
        m_syntaxTask->cancel();
    if (timer)
        timer->cancel();
    m_originalChecks.cancel();
    m_storage->setWillReplace({});
    m_storage->setDidReplace({});
}

void RecoveryBuffer::setRecord(const RecoveryDocument &record)
{
    const RecoveryDocument previous = std::exchange(m_record, record);
    recordChanged(previous);
}

void RecoveryBuffer::recordChanged(const RecoveryDocument &previous)
{
    if (previous.externalPath != m_record.externalPath
        || previous.languageName != m_record.languageName)
        scheduleSyntaxRefresh();
}

// ---- Derived values.

QString RecoveryBuffer::title()
{
    if (m_record.displayTitle && !m_record.displayTitle->isEmpty())
        return *m_record.displayTitle;
    if (m_record.externalPath)
        return QFileInfo(*m_record.externalPath).fileName();
    const EditorLanguage current = language();
    if (m_cachedAutomaticTitle && m_cachedAutomaticTitle->generation == m_generation
        && m_cachedAutomaticTitle->language == current)
        return m_cachedAutomaticTitle->value;
    // Read in place: the title needs the text's start only.
    QString value = automaticTitle(
        m_storage->units(
            TextRange {0, std::min<qsizetype>(m_storage->length(), automaticTitleReach)}),
        current);
    m_cachedAutomaticTitle = CachedTitle {m_generation, current, value};
    return value;
}

EditorLanguage RecoveryBuffer::language() const
{
    if (m_record.languageName) {
        if (const auto named = EditorLanguage::fromRawValue(*m_record.languageName))
            return *named;
    }
    // The sample needs the first units only, read without closing the
    // storage's gap.
    return EditorLanguage::detect(
        m_record.externalPath, firstLineSample(m_storage->mid(0, languageSampleUnits + 64)));
}

qint64 RecoveryBuffer::estimatedMemory() const
{
    qint64 bytes = 24 * qint64(m_writingStatistics->blocks().size())
        + 4 * qint64(m_storage->length()) + 8 * qint64(m_lines.count())
        + 24 * qint64(m_tokens.size()) + 24 * qint64(m_structure.folds.size())
        + 56 * qint64(m_structure.symbols.size());
    for (const EditorSymbol &symbol : m_structure.symbols)
        bytes += symbol.name.toUtf8().size() + symbol.kind.toUtf8().size();
    if (storedImage)
        bytes += storedImage->bytes().size();
    return bytes + m_undoBytes;
}

bool RecoveryBuffer::hasFileChanges() const
{
    if (!m_record.externalPath)
        return false;
    return !m_fileMatchesSavedVersion || m_originalAvailability == OriginalFileAvailability::changed
        || m_originalAvailability == OriginalFileAvailability::unavailable;
}

// ---- Published state.

void RecoveryBuffer::setRetention(DocumentRetention retention)
{
    VANTREL_PUBLISH(m_retention, retention, retentionChanged);
}

void RecoveryBuffer::setOriginalAvailability(OriginalFileAvailability availability)
{
    VANTREL_PUBLISH(m_originalAvailability, availability, originalAvailabilityChanged);
}

void RecoveryBuffer::setFileMatchesSavedVersion(bool matches)
{
    VANTREL_PUBLISH(m_fileMatchesSavedVersion, matches, fileMatchesSavedVersionChanged);
}

// The first edit since the file was saved changes the window's title, the
// tab, the safety button and the options: their refresh (with the title's
// requests to the display server, which go out before anything sent after
// them) waits until a keystroke's pixels are sent. The value changes at once.
void RecoveryBuffer::markFileChanged()
{
    if (!PresentationDeferral::deferring())
        return setFileMatchesSavedVersion(false);
    m_fileMatchesSavedVersion = false;
    PresentationDeferral::runOnce(this, "file changed", [self = QPointer<RecoveryBuffer>(this)] {
        if (!self)
            return;
        emit self->willChange();
        emit self->fileMatchesSavedVersionChanged();
    });
}

void RecoveryBuffer::setNotice(const std::optional<QString> &notice)
{
    VANTREL_PUBLISH(m_notice, notice, noticeChanged);
}

void RecoveryBuffer::setError(const std::optional<QString> &error)
{
    VANTREL_PUBLISH(m_error, error, errorChanged);
}

void RecoveryBuffer::setBusy(bool busy)
{
    VANTREL_PUBLISH(m_busy, busy, busyChanged);
}

// ---- Record changes.

void RecoveryBuffer::recordEdit()
{
    ++m_generation;
    if (onEdit)
        onEdit();
    emit willChange();
}

void RecoveryBuffer::setLanguage(const std::optional<EditorLanguage> &language)
{
    const RecoveryDocument previous = m_record;
    m_record.languageName = language ? std::optional<QString>(language->rawValue()) : std::nullopt;
    recordChanged(previous);
    recordEdit();
}

void RecoveryBuffer::setEncoding(RecoveryEncoding encoding)
{
    const RecoveryDocument previous = m_record;
    m_record.encoding = encoding;
    recordChanged(previous);
    setFileMatchesSavedVersion(false);
    ++m_generation;
    if (onEdit)
        onEdit();
    scheduleSyntaxRefresh();
    emit willChange();
}

// ---- Edits.

void RecoveryBuffer::textWillReplace(
    TextRange range, const QString &oldText, const QString &newText)
{
    if (!m_recordingUndo)
        return;
    bool opened = false;
    if (m_undo->groupingLevel() == 0) {
        if (m_undoBytes > undoByteLimit) {
            m_undo->removeAllActions();
            m_undoBytes = 0;
        }
        m_undo->beginUndoGrouping();
        opened = true;
    }
    m_undoBytes += 2 * (oldText.size() + newText.size());
    QPointer<RecoveryBuffer> self(this);
    const qsizetype location = range.location;
    const qsizetype newLength = newText.size();
    m_undo->registerUndo([self, location, newLength, oldText] {
        if (self)
            self->undoReplacement(location, newLength, oldText);
    });
    m_undo->setActionName(tr("Edit"));
    if (opened)
        m_undo->endUndoGrouping();
}

void RecoveryBuffer::undoReplacement(
    qsizetype location, qsizetype newLength, const QString &oldText)
{
    m_storage->beginEditing();
    try {
        m_storage->replaceCharacters(TextRange {location, newLength}, oldText);
    } catch (...) {
        m_storage->endEditing();
        throw;
    }
    m_storage->endEditing();
    lastUndoSelection = TextRange {location, oldText.size()};
    m_notifications.post(RegistryNotification::editorUndoSelection, this,
        {{QStringLiteral("range"), QVariant::fromValue(*lastUndoSelection)}});
}

void RecoveryBuffer::textDidReplace(TextRange range, qsizetype newLength)
{
    // First, so that no failure below can leave a snapshot holding changed text.
    for (qsizetype *copied : std::as_const(m_snapshotCopies))
        *copied = std::min(*copied, range.location);
    m_unstoredFrom = std::min(m_unstoredFrom, range.location);
    m_writingStatistics->textDidReplace(range.location, range.length, newLength);
    if (m_replacingLines && range.location == 0 && newLength == m_storage->length()
        && fitsText(*m_replacingLines, newLength))
        m_lines = std::move(*std::exchange(m_replacingLines, std::nullopt));
    else
        m_lines.update(range.location, range.length, newLength, *m_storage);
    ++m_generation;
    if (m_fileMatchesSavedVersion)
        markFileChanged();
    // The registry's bookkeeping waits until a keystroke's pixels are sent.
    if (onEdit) {
        PresentationDeferral::run([self = QPointer<RecoveryBuffer>(this)] {
            if (self && self->onEdit)
                self->onEdit();
        });
    }
    scheduleSyntaxRefresh();
}

void RecoveryBuffer::replaceAllText(const QString &text)
{
    m_recordingUndo = false;
    m_storage->beginEditing();
    try {
        m_storage->replaceCharacters(TextRange {0, m_storage->length()}, text);
    } catch (...) {
        m_storage->endEditing();
        m_recordingUndo = true;
        throw;
    }
    m_storage->endEditing();
    m_recordingUndo = true;
    m_undo->removeAllActions();
    m_undoBytes = 0;
    lastUndoSelection.reset();
    lastUndoSelections.reset();
}

void RecoveryBuffer::replaceAllText(PreparedText prepared)
{
    m_replacingLines = std::move(prepared.lines);
    try {
        replaceAllText(prepared.text);
    } catch (...) {
        m_replacingLines.reset();
        throw;
    }
    m_replacingLines.reset();
}

void RecoveryBuffer::sortReplacementsByLocation(QList<EditorChange> &changes)
{
    std::stable_sort(
        changes.begin(), changes.end(), [](const EditorChange &a, const EditorChange &b) {
            return a.range.location < b.range.location;
        });
}

bool RecoveryBuffer::applyReplacements(QList<EditorChange> changes,
    const QList<TextRange> &selectionsBefore, const QList<TextRange> &selectionsAfter,
    const QString &actionName)
{
    sortReplacementsByLocation(changes);
    if (changes.isEmpty())
        return false;

    // Check the whole batch before anything changes; each inverse change is
    // placed where its change lands once the earlier ones are applied.
    QList<EditorChange> inverse;
    inverse.reserve(changes.size());
    qsizetype endOffset = 0;
    qsizetype shift = 0;
    // Read in place: the storage keeps its gap where the typing goes on.
    const EditorTextStorage &current = *m_storage;
    for (const EditorChange &change : std::as_const(changes)) {
        if (change.range.location < endOffset || change.range.location < 0
            || change.range.length < 0 || change.range.end() > current.length())
            return false;
        inverse.append(EditorChange {TextRange {change.range.location + shift, change.text.size()},
            current.mid(change.range.location, change.range.length), std::nullopt});
        shift += change.text.size() - change.range.length;
        endOffset = change.range.end();
    }

    bool opened = false;
    if (m_undo->groupingLevel() == 0) {
        m_undo->beginUndoGrouping();
        opened = true;
    }
    for (const EditorChange &change : std::as_const(changes))
        m_undoBytes += 2 * change.range.length + 2 * change.text.size();

    QPointer<RecoveryBuffer> self(this);
    m_undo->registerUndo([self, inverse, selectionsBefore, selectionsAfter, actionName] {
        if (self)
            self->applyReplacements(inverse, selectionsAfter, selectionsBefore, actionName);
    });

    m_recordingUndo = false;
    m_storage->beginEditing();
    try {
        if (changes.size() == 1) {
            m_storage->replaceCharacters(changes.first().range, changes.first().text);
        } else {
            // Many changes (one per caret) move the text once, not once each.
            QList<EditorTextStorage::Replacement> replacements;
            replacements.reserve(changes.size());
            for (const EditorChange &change : std::as_const(changes))
                replacements.append({change.range, change.text});
            m_storage->replaceCharactersInRanges(replacements);
        }
    } catch (...) {
        m_storage->endEditing();
        m_recordingUndo = true;
        if (opened)
            m_undo->endUndoGrouping();
        throw;
    }
    m_storage->endEditing();
    m_recordingUndo = true;

    lastUndoSelections = selectionsAfter;
    if (selectionsAfter.isEmpty())
        lastUndoSelection.reset();
    else
        lastUndoSelection = selectionsAfter.first();

    m_undo->setActionName(actionName);
    if (opened)
        m_undo->endUndoGrouping();
    if (m_undo->isUndoing() || m_undo->isRedoing())
        m_notifications.post(RegistryNotification::editorUndoSelection, this);
    return true;
}

void RecoveryBuffer::applySelectionUndo(const std::shared_ptr<EditorSelectionUndo> &selections)
{
    if (!selections)
        return;
    lastUndoSelections = m_undo->isUndoing() ? selections->before : selections->after;
    QPointer<RecoveryBuffer> self(this);
    m_undo->registerUndo([self, selections] {
        if (self)
            self->applySelectionUndo(selections);
    });
}

// ---- Syntax.

void RecoveryBuffer::scheduleSyntaxRefresh()
{
    // The tokens no longer fit the text: they go at once. The refresh that
    // brings new ones starts once a keystroke's pixels are sent, once for
    // all of its edits; a computation still running meanwhile is refused by
    // the generation it started from.
    m_tokens.clear();
    m_syntaxGeneration = -1;
    m_structure = EditorStructure {};
    m_structureGeneration = -1;
    PresentationDeferral::runOnce(this, "syntax refresh", [self = QPointer<RecoveryBuffer>(this)] {
        if (self)
            self->startSyntaxRefresh();
    });
}

void RecoveryBuffer::cancelSyntaxRefresh()
{
    m_syntaxWaiting = false;
    if (m_syntaxTask) {
        m_syntaxTask->cancel();
        m_syntaxTask.reset();
    }
}

void RecoveryBuffer::startSyntaxRefresh()
{
    if (language() == EditorLanguage::plain || m_storage->length() > editorSyntaxMaximumLength)
        return cancelSyntaxRefresh();
    m_sinceSyntaxEdit.start();
    // A refresh still waiting for quiet waits on from this edit: typing
    // leaves one waiting refresh, not a cancelled wait and a new timer per
    // key. One past its wait works on text that has just changed: it stops.
    if (m_syntaxTask && m_syntaxWaiting)
        return;
    cancelSyntaxRefresh();
    CancellationFlag cancellation;
    m_syntaxTask = cancellation;
    m_syntaxWaiting = true;
    runSyntaxRefresh(QPointer<RecoveryBuffer>(this), cancellation);
}

QCoro::Task<void> RecoveryBuffer::runSyntaxRefresh(
    QPointer<RecoveryBuffer> buffer, CancellationFlag cancellation)
{
    // Quiet for the whole delay after the last edit; edits meanwhile move
    // the end of the wait.
    std::chrono::milliseconds wait = syntaxDelay;
    for (;;) {
        // Awaited tasks are named locals: GCC 12 destroys some temporaries
        // of a co_await expression twice.
        QCoro::Task<bool> sleep = cancellableSleep(wait, cancellation);
        if (co_await std::move(sleep) || !buffer)
            co_return;
        const qint64 quiet = buffer->m_sinceSyntaxEdit.elapsed();
        if (quiet >= syntaxDelay.count())
            break;
        wait = syntaxDelay - std::chrono::milliseconds(quiet);
    }
    buffer->m_syntaxWaiting = false;
    QThreadPool *const pool = buffer->m_pools.utility();
    auto snapshotting = textSnapshot(buffer);
    std::optional<QString> snapshot = co_await std::move(snapshotting);
    if (!snapshot || !buffer || cancellation.isCancelled())
        co_return;
    const qint64 generation = buffer->m_generation;
    const EditorLanguage language = buffer->language();

    using Result = std::optional<std::pair<QList<EditorSyntaxToken>, EditorStructure>>;
    auto computation
        = runInBackground(pool, [text = std::move(*snapshot), language, cancellation]() -> Result {
              try {
                  auto tokens = highlightSyntax(text, language);
                  if (cancellation.isCancelled())
                      return std::nullopt;
                  auto structure = computeEditorStructure(text, language, &cancellation);
                  return std::make_pair(std::move(tokens), std::move(structure));
              } catch (const std::exception &) {
                  // A failed computation leaves the text uncoloured until the next edit.
                  return std::nullopt;
              }
          });
    Result result = co_await std::move(computation);
    if (cancellation.isCancelled() || !buffer)
        co_return;
    buffer->m_syntaxTask.reset();
    if (!result || buffer->m_generation != generation || buffer->language() != language)
        co_return;
    buffer->m_tokens = std::move(result->first);
    buffer->m_syntaxGeneration = generation;
    buffer->m_structure = std::move(result->second);
    buffer->m_structureGeneration = generation;
    buffer->m_notifications.post(RegistryNotification::editorSyntaxChanged, buffer.data());
}

void RecoveryBuffer::applyStructure(const QList<EditorSymbol> &symbols,
    const QList<EditorFoldRegion> &folds, bool limited, qint64 generation)
{
    if (generation != m_generation)
        return;
    m_structure = EditorStructure {symbols, folds, limited};
    m_structureGeneration = generation;
    m_notifications.post(RegistryNotification::editorSyntaxChanged, this);
}

void RecoveryBuffer::releaseResources()
{
    ++m_resourceReleases;
    m_undo->removeAllActions();
    m_undoBytes = 0;
    cancelSyntaxRefresh();
    if (timer) {
        timer->cancel();
        timer.reset();
    }
    storedImage.reset();
    m_tokens.clear();
    m_structure = EditorStructure {};
    m_structureGeneration = -1;
}

QCoro::Task<std::optional<QString>> RecoveryBuffer::textSnapshot(
    QPointer<RecoveryBuffer> buffer, QThreadPool *pool)
{
    if (!pool && buffer)
        pool = buffer->m_pools.utility();
    auto copying = textSuffixSnapshot(std::move(buffer), pool, false, false);
    std::optional<TextSuffix> suffix = co_await std::move(copying);
    if (!suffix)
        co_return std::nullopt;
    co_return std::move(suffix->text);
}

QCoro::Task<std::optional<RecoveryBuffer::TextSuffix>> RecoveryBuffer::textSuffixSnapshot(
    QPointer<RecoveryBuffer> buffer, QThreadPool *pool, bool sinceLastStored, bool forStoring)
{
    // Room for the text and what typing may add meanwhile, every page touched.
    static constexpr qsizetype slack = 65536;
    qsizetype from = 0;
    if (buffer && sinceLastStored) {
        const EditorTextStorage &text = buffer->storage();
        from = TextContentImage::suffixStart(text, std::min(buffer->m_unstoredFrom, text.length()));
    }
    // The end of the copied units; edits lower it to where they start.
    qsizetype copied = from;
    // Registered for the task's whole life, so that edits lower `copied`.
    struct Registration
    {
        QPointer<RecoveryBuffer> buffer;
        qsizetype *copied;
        ~Registration()
        {
            if (buffer)
                buffer->m_snapshotCopies.removeOne(copied);
        }
    } registration {buffer, &copied};
    if (buffer)
        buffer->m_snapshotCopies.append(&copied);

    std::shared_ptr<QString> copy;
    while (buffer) {
        // Read in place: the storage keeps its gap where the typing goes on.
        const EditorTextStorage &text = buffer->storage();
        if (copied < from) {
            // An edit before the copied part: the copy starts again before it.
            from = TextContentImage::suffixStart(text, copied);
            copied = from;
        }
        if (!copy || copy->capacity() < text.length() - from) {
            // Growing the copy here would reallocate it on the main thread:
            // new memory is prepared and the copy starts again.
            const qsizetype room = text.length() - from + slack;
            copied = from;
            auto preparing = runInBackground(pool, [room] {
                auto prepared = std::make_shared<QString>(room, QChar(u' '));
                prepared->truncate(0);
                return prepared;
            });
            copy = co_await std::move(preparing);
            continue;
        }
        // Shrinking keeps the memory.
        copy->truncate(copied - from);
        const qsizetype step = std::min(snapshotStepUnits, text.length() - copied);
        text.appendUnits(*copy, TextRange {copied, step});
        copied += step;
        if (copied == text.length()) {
            if (forStoring)
                buffer->m_unstoredFrom = copied;
            co_return TextSuffix {from, std::move(*copy)};
        }
        co_await cancellableSleep(std::chrono::milliseconds(0), CancellationFlag());
    }
    co_return std::nullopt;
}

QList<qsizetype> RecoveryBuffer::snapshotProgress() const
{
    QList<qsizetype> progress;
    for (const qsizetype *copied : m_snapshotCopies)
        progress.append(*copied);
    return progress;
}

} // namespace vantrel
