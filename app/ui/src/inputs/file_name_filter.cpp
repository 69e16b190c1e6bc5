/*
 * Turns dialog filters into regular expressions once, in the constructor, and then tests the bare
 * file name of each path given to apply against them; with no patterns, nothing matches.
 */
#include "inputs/file_name_filter.h"

#include <QDebug>
#include <QLoggingCategory>

namespace core {

namespace {

Q_LOGGING_CATEGORY(fileNameFilterLogs, "FileNameFilter")

// The wildcards of one filter: the text between its last "(" and its last
// ")" (all of it without them), split at every single space.
QStringList wildcardsOf(const QString& filter) {
    // "RINEX (*.rnx *.obs)" has its brackets at 6 and 18, so mid(7, 11) gives "*.rnx *.obs", which
    // splits in two.
    const int open = filter.lastIndexOf(QLatin1Char('('));
    const int close = filter.lastIndexOf(QLatin1Char(')'));
    const QString list = (open >= 0 && close > open) ? filter.mid(open + 1, close - open - 1) : filter;
    return list.split(QLatin1Char(' '));
}

}  // namespace

FileNameFilter::FileNameFilter(const QVariantList& nameFilters) {
    QStringList filters;
    for (const QVariant& filter : nameFilters) {
        if (!filter.canConvert(QMetaType::QString)) {
            qCWarning(fileNameFilterLogs) << "Failed to initialize FileNameFilter: given argument is not a QStringList"
                                          << nameFilters;
            // Patterns are built only after every element has passed, so one bad element leaves
            // none at all.
            return;
        }
        filters.append(filter.toString());
    }
    for (const QString& filter : filters)
        for (const QString& wildcard : wildcardsOf(filter))
            m_patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(wildcard),
                                                 QRegularExpression::CaseInsensitiveOption));
}

QStringList FileNameFilter::apply(const QStringList& files) const {
    QStringList matching;
    for (const QString& path : files) {
        // Without a slash lastIndexOf gives -1 and mid(0) keeps the whole text.
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        for (const QRegularExpression& pattern : m_patterns) {
            if (pattern.match(name).hasMatch()) {
                matching.append(path);
                // Stops at the first match, so a path that fits two wildcards is listed once.
                break;
            }
        }
    }
    return matching;
}

}  // namespace core
