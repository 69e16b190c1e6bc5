/*
 * Makes each name filter readable for a native dialog in two passes. Digit classes become "?"
 * first; then the wildcards with a letter group are collected together with their expansions, and
 * only after the matching loop are they put back into the filter.
 */
#include "inputs/rinex_name_filter_handler.h"

#include <QRegularExpression>
namespace core {

QStringList RinexNameFilterHandler::toNative(const QStringList& nameFilters) const {
    static const QRegularExpression letterGroupWildcard(QStringLiteral("\\*\\.[^ ]*\\[(?<letters>[A-Z]+)\\]"));
    static const QRegularExpression letterGroup(QStringLiteral("\\[[A-Z]+\\]"));

    QStringList native;
    for (QString filter : nameFilters) {
        filter.replace(QStringLiteral("[0-9]"), QStringLiteral("?"));
        QStringList wildcards;
        QStringList expansions;
        for (auto it = letterGroupWildcard.globalMatch(filter); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            QStringList perLetter;
            for (const QChar letter : match.captured(QStringLiteral("letters"))) {
                QString wildcard = match.captured();
                perLetter.append(wildcard.replace(letterGroup, QString(letter)));
            }
            wildcards.append(match.captured());
            expansions.append(perLetter.join(QLatin1Char(' ')));
        }
        for (int i = 0; i < wildcards.size(); ++i) filter.replace(wildcards[i], expansions[i]);
        native.append(filter);
    }
    return native;
}

}  // namespace core
