#include "app/application_title.h"

namespace velkaro {

QString ApplicationTitleFromPath(const QString& programPath)
{
    QString name = programPath.mid(programPath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype stop = name.indexOf(QLatin1Char('.'));
    if (stop >= 0)
        name.truncate(stop);
    if (name.size() > 1) {
        // The first character keeps its case; a surrogate pair counts as one character.
        const qsizetype firstLength = name[0].isHighSurrogate() && name.size() > 1 ? 2 : 1;
        name = name.left(firstLength) + name.mid(firstLength).toLower();
    }
    constexpr qsizetype Maximum = 255;
    if (name.size() > Maximum)
        name.truncate(name[Maximum - 1].isHighSurrogate() ? Maximum - 1 : Maximum);
    return name;
}

} // namespace velkaro
