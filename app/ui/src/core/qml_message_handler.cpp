/*
 * Turns critical and fatal log messages into a title and text for a popup. Each message from
 * MessageHandler reaches messageHandled, which asks popupMessageFor for the first rule whose key
 * occurs in the text; the rule either returns a fixed text or parses names and numbers out of the
 * message. The result is stored in m_title and m_text, and then handled or unhandled is emitted.
 * The rules depend on the exact wording of the logged messages, so a changed log text needs a
 * matching change here.
 */
#include "core/qml_message_handler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <optional>

namespace core {

namespace {

using Rule = std::function<PopupMessage(const LogMessage&)>;

// Every text of this table is a translatable text of the program.
#define POPUP_TEXT(text) QT_TRANSLATE_NOOP("QmlMessageHandler", text)

// Looked up on each call, so the text follows the language installed at that moment. The context
// must equal the one in POPUP_TEXT, or the lookup finds nothing and returns the source text.
QString translated(const char* text) { return QCoreApplication::translate("QmlMessageHandler", text); }

QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }
// A relative path is resolved against the current directory, so the user sees a full folder name.
QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// The named groups of the first match of `pattern` in the message; no value
// when it does not match or one of them is empty.
std::optional<QRegularExpressionMatch> matchWithGroups(const QRegularExpression& pattern, const LogMessage& message,
                                                       std::initializer_list<const char*> groups) {
    QRegularExpressionMatch match = pattern.match(message.message);
    if (!match.hasMatch()) return std::nullopt;
    // captured returns an empty string both for a group that took no part and for one that matched
    // nothing, so one test covers both.
    for (const char* group : groups)
        if (match.captured(QLatin1String(group)).isEmpty()) return std::nullopt;
    return match;
}

// A rule with a fixed text under the category's title.
Rule fixedText(const char* text) {
    // Only the pointer is captured: text must outlive the table, as a string literal does.
    // Translation waits until the rule runs.
    return [text](const LogMessage& message) {
        return PopupMessage{QmlMessageHandler::popupTitleFor(message.category), translated(text)};
    };
}

// A rule whose text names something taken from the `path` group.
Rule pathText(const char* expression, const char* text, QString (*from)(const QString&)) {
    // The expression is built once, when the table is made, and kept in the rule for later
    // messages.
    return [pattern = QRegularExpression(QString::fromLatin1(expression)), text, from](const LogMessage& message) {
        const auto match = matchWithGroups(pattern, message, {"path"});
        // The key was present but the rest of the message has another form; the empty popup is
        // final, as no later rule is tried.
        if (!match) return PopupMessage{};
        return PopupMessage{QmlMessageHandler::popupTitleFor(message.category),
                            translated(text).arg(from(match->captured(QStringLiteral("path"))))};
    };
}

PopupMessage cantOpenFile(const LogMessage& message) {
    // The greedy path group reaches to the last "' for ", so a path with apostrophes in it is kept
    // whole.
    static const QRegularExpression pattern(QStringLiteral("Can't open file '(?<path>.*)' for (?<mode>.*)"));
    const auto match = matchWithGroups(pattern, message, {"path", "mode"});
    if (!match) return {};
    // Failure to write gets its own title, whatever the category. Any other mode names the file:
    // "Can't open file '/d/a.obs' for reading" becomes: Can't open file "a.obs".
    if (match->captured(QStringLiteral("mode")) == QLatin1String("writing"))
        return {translated("Can't create CSV"), translated("CSV with corrected points can't be created. Check write permissions.")};
    return {QmlMessageHandler::popupTitleFor(message.category),
            translated("Can't open file \"%1\".").arg(fileNameOf(match->captured(QStringLiteral("path"))))};
}

PopupMessage numberMismatch(const LogMessage& message) {
    // The groups may match no digits at all; matchWithGroups then rejects the message.
    static const QRegularExpression pattern(
        QStringLiteral("Events and images number mismatch: (?<events>\\d*),(?<images>\\d*)"));
    const auto match = matchWithGroups(pattern, message, {"events", "images"});
    if (!match) return {};
    bool eventsOk = false, imagesOk = false;
    const qulonglong events = match->captured(QStringLiteral("events")).toULongLong(&eventsOk, 10);
    const qulonglong images = match->captured(QStringLiteral("images")).toULongLong(&imagesOk, 10);
    // A number too large for 64 bits fails the conversion and gives an empty popup rather than a
    // wrong count.
    if (!eventsOk || !imagesOk) return {};
    // For "mismatch: 12,10" there are 12 events and 10 images; 10 < 12 selects the first text,
    // with 12 points and 10 images.
    const char* text = images < events ? POPUP_TEXT("There are more points than images: %1 points and %2 images.")
                                       : POPUP_TEXT("There are more images than points: %1 points and %2 images.");
    return {QmlMessageHandler::popupTitleFor(message.category), translated(text).arg(events).arg(images)};
}

// The paths named by the message: the form with one base and one navigation
// file, or the form the post-processing service writes, with lists of them
// (baseLogFiles:("a", "b"), navFiles:("c")). Empty when neither fits.
QStringList inputFilePaths(const QString& text) {
    static const QRegularExpression single(QStringLiteral(
        "One or more files do not exist: \\[daravowrapper::post::InputFiles = roverLogFile:\"(?<rover>.*)\", "
        "baseLogFile:\"(?<base>.*)\", navFile:\"(?<nav>.*)\"\\]"));
    static const QRegularExpression lists(QStringLiteral(
        "One or more files do not exist: \\[daravowrapper::post::InputFiles = roverLogFile:\"(?<rover>[^\"]*)\", "
        "baseLogFiles:\\((?<base>.*)\\), navFiles:\\((?<nav>.*)\\)\\]"));
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    // A carrier for the text alone: matchWithGroups reads nothing else of the message.
    LogMessage probe;
    probe.message = text;
    if (const auto match = matchWithGroups(single, probe, {"rover", "base", "nav"}))
        return {match->captured(QStringLiteral("rover")), match->captured(QStringLiteral("base")),
                match->captured(QStringLiteral("nav"))};
    // Matched directly, not through matchWithGroups, because a list may be empty:
    // "baseLogFiles:()" must still fit and yield the other paths.
    const QRegularExpressionMatch match = lists.match(text);
    if (!match.hasMatch()) return {};
    QStringList paths{match.captured(QStringLiteral("rover"))};
    for (const char* group : {"base", "nav"}) {
        // Each quoted piece is one path, so the group text "a", "b" adds a and b; the commas
        // between them are skipped.
        QRegularExpressionMatchIterator entries = quoted.globalMatch(match.captured(QLatin1String(group)));
        while (entries.hasNext()) paths << entries.next().captured(1);
    }
    // An empty path never exists on disk and would otherwise be reported as a missing file without
    // a name.
    paths.removeAll(QString());
    return paths;
}

// The message lists all input files without saying which are absent, so each is looked up on disk
// again now. If all of them exist by this time, the popup stays empty.
PopupMessage missingInputFiles(const LogMessage& message) {
    QStringList missing;
    for (const QString& path : inputFilePaths(message.message))
        if (!QFileInfo::exists(path)) missing << fileNameOf(path);
    if (missing.isEmpty()) return {};
    const QString title = QmlMessageHandler::popupTitleFor(message.category);
    if (missing.size() == 1)
        return {title, translated("File \"%1\" was not found. Try to upload the file again.").arg(missing.first())};
    // Quoted one by one, so that two missing files read: Files "a.obs", "b.nav" were not found.
    for (QString& name : missing) name = QLatin1Char('"') + name + QLatin1Char('"');
    return {title, translated("Files %1 were not found. Try to upload files again.").arg(missing.join(QStringLiteral(", ")))};
}

// Keyed by the text that selects the rule; QString orders by UTF-16 code
// unit, so every upper-case key comes before every lower-case one.
const std::map<QString, Rule>& rules() {
    // Built on first use and never changed. Key order is also priority: a message holding both "No
    // such file" and "no nav data" gets the rule of the former. A key that is the beginning of
    // another sorts before it and would hide the longer one, so new keys must not be prefixes of
    // existing ones, nor the reverse.
    static const std::map<QString, Rule> table = {
        {QStringLiteral("Can't open file"), cantOpenFile},
        {QStringLiteral("Couldn't convert"),
         fixedText(POPUP_TEXT("Point timestamps can't be converted. Make sure that you are using CSV from Vexal Trove."))},
        {QStringLiteral("Couldn't read"),
         pathText("Couldn't read '(?<path>.*)', or the file is empty",
                  POPUP_TEXT("Couldn't read the file \"%1\", or it might be empty."), fileNameOf)},
        {QStringLiteral("Events and images number mismatch"), numberMismatch},
        {QStringLiteral("Invalid log duration settings"),
         fixedText(POPUP_TEXT("Make sure that the log duration settings are set correctly"))},
        {QStringLiteral("No file or directory found"), fixedText(POPUP_TEXT("Timestamps file was not found. Try to upload file again"))},
        {QStringLiteral("No images found in directory"), fixedText(POPUP_TEXT("Images were not found. Try to upload them again"))},
        {QStringLiteral("No such file"),
         pathText("No such file: (?<path>.*)", POPUP_TEXT("File \"%1\" was not found. Try to upload the file again."),
                  fileNameOf)},
        {QStringLiteral("One or more files do not exist"), missingInputFiles},
        {QStringLiteral("The collected points file has no records"), fixedText(POPUP_TEXT("CSV from Vexal Trove has no data."))},
        {QStringLiteral("convrnx() failed: no output files present"),
         fixedText(POPUP_TEXT("Make sure that the log duration settings are set correctly and the file is not empty"))},
        {QStringLiteral("file open error"),
         pathText("convrnx\\(\\) failed: file open error: (?<path>.*)",
                  POPUP_TEXT("Couldn't save results to \"%1\". Make sure there is enough free space or check write "
                             "permissions."),
                  folderOf)},
        {QStringLiteral("no nav data"), fixedText(POPUP_TEXT("Navigation file has no data."))},
        {QStringLiteral("no obs data"), fixedText(POPUP_TEXT("Base or rover file has no observation data."))},
        {QStringLiteral("no position in rinex header"), fixedText(POPUP_TEXT("Base position is not found in RINEX header."))},
        {QStringLiteral("open output file"),
         pathText("postpos\\(\\) failed: error : open output file (?<path>.*)",
                  POPUP_TEXT("Couldn't save results to \"%1\". Make sure there is enough free space or check write "
                             "permissions."),
                  folderOf)},
        {QStringLiteral("station pos computation"),
         fixedText(POPUP_TEXT("Couldn't average the base position. Make sure the base file is not empty."))},
    };
    return table;
}

}  // namespace

QmlMessageHandler::QmlMessageHandler(QObject* parent) : QObject(parent) {
    // With the default connection type, a message emitted in another thread is delivered in this
    // object's thread, where the title and text are then written.
    connect(MessageHandler::instance(), &MessageHandler::messageHandled, this, &QmlMessageHandler::messageHandled);
}

// An unchanged title emits nothing, which keeps a two-way binding from looping. Changing title and
// text through the setters emits handled once for each.
void QmlMessageHandler::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    Q_EMIT handled();
}

void QmlMessageHandler::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    Q_EMIT handled();
}

QString QmlMessageHandler::popupTitleFor(const QString& category) {
    // The comparison is exact and case-sensitive; every other category, an empty one included,
    // counts as processing.
    return category == QLatin1String("ConversionTracker") ? translated("Couldn't convert") : translated("Couldn't process");
}

PopupMessage QmlMessageHandler::popupMessageFor(const LogMessage& message) {
    // A plain, case-sensitive substring search in key order. The first hit decides, even when its
    // rule returns an empty popup.
    for (const auto& [key, rule] : rules())
        if (message.message.contains(key)) return rule(message);
    return {};
}

void QmlMessageHandler::messageHandled(core::LogMessage message) {
    // Warnings and lower levels leave the current title and text untouched.
    if (message.type != QtCriticalMsg && message.type != QtFatalMsg) return;
    const PopupMessage popup = popupMessageFor(message);
    // Both fields are set before either signal, so receivers read the new values. A message
    // without a rule clears the previous text. Unlike the setters, this doesn't compare with the
    // old values, so the same error logged twice is announced twice.
    m_title = popup.title;
    m_text = popup.text;
    if (popup.found())
        Q_EMIT handled();
    else
        Q_EMIT unhandled();
}

}  // namespace core
