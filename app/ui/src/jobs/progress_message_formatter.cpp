/*
 * Shortens an engine progress line to its quality and time. format() takes off a pass label, lets
 * parse() test the remaining tokens against the rule table, and puts the label back in front. Text
 * lacking a time or a quality comes back whole.
 */
#include "jobs/progress_message_formatter.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>

#include <functional>
#include <vector>

namespace core::ProcessingProgressMessageFormatter {

namespace {

Q_LOGGING_CATEGORY(formatterLogs, "ProcessingProgressMessageFormatter")

enum class Field { Time = 0, Quality = 1 };

// convert is called only on a token that accepts has approved, and its return value is what
// parse() stores.
struct Rule {
    Field field;
    std::function<bool(const QString&)> accepts;
    std::function<QString(const QString&)> convert;
};

// Tried in this order on every token; built once, read only afterwards.
const std::vector<Rule>& rules() {
    static const std::vector<Rule> list = {
        {Field::Time,
         [](const QString& token) { return QTime::fromString(token, QStringLiteral("HH:mm:ss")).isValid(); },
         [](const QString& token) { return token; }},
        {Field::Quality, [](const QString& token) { return token.startsWith(QLatin1String("Q=")); },
         [](const QString& token) { return qualityName(token); }},
    };
    return list;
}

}  // namespace

QString qualityName(const QString& token) {
    if (token == QLatin1String("Q=1")) return QStringLiteral("FIX");
    if (token == QLatin1String("Q=2")) return QStringLiteral("FLOAT");
    if (token == QLatin1String("Q=5")) return QStringLiteral("SINGLE");
    // UNKNOWN is not empty, so a line with "Q=4" still counts as parsed and reads "UNKNOWN at
    // 10:22:33".
    return QStringLiteral("UNKNOWN");
}

ParsedProgress parse(const QString& text) {
    ParsedProgress parsed;
    // Consecutive spaces give empty tokens, which no rule accepts.
    for (const QString& token : text.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        for (const Rule& rule : rules()) {
            // The first accepting rule settles a token, but a later token overwrites an earlier
            // one: "Q=2 Q=1" leaves FIX.
            if (!rule.accepts(token)) continue;
            (rule.field == Field::Time ? parsed.time : parsed.quality) = rule.convert(token);
            break;
        }
    }
    return parsed;
}

QString format(const QString& text) {
    if (text.isEmpty()) return {};
    // The service names the pass of a backward or combined run in front of
    // the epoch line ("backward 2/2: processing : ..."), and says when it
    // combines the passes: both are kept.
    static const QRegularExpression passLabel(QStringLiteral("^((?:forward|backward)(?: \\d+/\\d+)?): (.+)$"));
    // Returned before parsing, so a combining line without time or quality logs no warning.
    if (text.startsWith(QLatin1String("combining "))) return text;
    const QRegularExpressionMatch labelled = passLabel.match(text);
    // For "backward 2/2: processing : 2023/05/12 10:22:33 Q=1", group 1 is "backward 2/2" and
    // group 2 the text from "processing" on.
    const QString line = labelled.hasMatch() ? labelled.captured(2) : text;
    const ParsedProgress parsed = parse(line);
    if (!parsed.isValid()) {
        qCWarning(formatterLogs) << "Failed to parse" << text;
        return text;
    }
    const QString shortForm = QStringLiteral("%1 at %2").arg(parsed.quality, parsed.time);
    return labelled.hasMatch() ? labelled.captured(1) + QStringLiteral(": ") + shortForm : shortForm;
}

}  // namespace core::ProcessingProgressMessageFormatter
