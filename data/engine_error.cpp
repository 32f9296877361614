/*
 * Composes the exception for an engine failure from the code and the entries the engine keeps
 * about it. CheckEngine passes Ok through and otherwise throws what MakeEngineError builds, which
 * hands over to MakeEngineStartError for a stopped engine. Message lines and entries are gathered
 * side by side, but only the lines are filtered.
 */
#include "data/engine_error.h"

#include "data/lock_holder_text.h"

#include <QStringList>

namespace velkaro {

namespace {

// Four digits, padded with zeros, in capitals: 0x2ec4 gives "2EC4" and 0x5 gives "0005".
QString HexCode(storage::ResultCode code)
{
    return QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
}

// Collects message lines, dropping empty texts and texts listed already (letter case ignored).
class MessageLines {
public:
    void add(const std::string& text)
    {
        const QString line = QString::fromStdString(text).trimmed();
        if (line.isEmpty())
            return;
        for (const QString& listed : lines_)
            if (listed.compare(line, Qt::CaseInsensitive) == 0)
                return;
        lines_.append(line);
    }
    QString join() const { return lines_.join(QStringLiteral("\r\n")); }
    bool isEmpty() const { return lines_.isEmpty(); }

private:
    QStringList lines_;
};

} // namespace

EDBEngineError MakeEngineStartError(storage::ResultCode code)
{
    storage::ErrorEntry entry;
    entry.code = code;
    return EDBEngineError(
        QStringLiteral("An error occurred while attempting to initialize the database engine (error $%1)")
            .arg(HexCode(code)),
        {entry});
}

EDBEngineError MakeEngineError(const storage::Engine& engine, storage::ResultCode code)
{
    if (!engine.isStarted() && code != EngineCodeComposedWhenStopped)
        return MakeEngineStartError(code);

    std::vector<storage::ErrorEntry> entries;
    MessageLines lines;

    storage::ErrorEntry first;
    first.code = code;
    entries.push_back(first);
    if (code != EngineCodeContextsOnly)
        lines.add(engine.errorText(code));

    // Entry 0 is the failure itself, whose text is listed above; the context entries follow.
    storage::ErrorEntry entry;
    // Counting starts at 1 and ends at the first index the engine has no entry for. Every entry is
    // stored, even when its texts are empty or repeated, so the exception can hold more entries
    // than its message has lines.
    for (int index = 1; engine.lastErrorEntry(index, entry); ++index) {
        entries.push_back(entry);
        if (entry.nativeCode == 0 && code != EngineCodeContextsOnly)
            lines.add(engine.errorText(entry.code));
        lines.add(entry.holder ? LockHolderText(*entry.holder) : entry.context);
    }

    // With EngineCodeContextsOnly and no usable context, this gives "Engine error $2EC4".
    QString message = lines.isEmpty() ? QStringLiteral("Engine error $%1").arg(HexCode(code)) : lines.join();
    return EDBEngineError(std::move(message), std::move(entries));
}

void CheckEngine(const storage::Engine& engine, storage::ResultCode code)
{
    if (code != storage::Result::Ok)
        throw MakeEngineError(engine, code);
}

} // namespace velkaro
