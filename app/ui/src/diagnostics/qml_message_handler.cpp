/*
 * Turns critical and fatal log messages into a popup title and text that tell the user what to
 * change. Each broadcast message is compared with a table of key texts, and the first key it
 * contains selects the one rule that answers it. Most rules read paths, numbers or reasons out of
 * the message with a regular expression and return an empty popup when the wording doesn't fit, in
 * which case unhandled() is emitted instead of handled(). plainText() uses the same table for a
 * bare text and falls back to a tidied form of it. The expressions depend on the exact wording of
 * the messages, so a message and its rule must change together.
 */
#include "diagnostics/qml_message_handler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <optional>

namespace core {

namespace {

using Rule = std::function<PopupMessage(const LogMessage&)>;

// Every text of this table is a translatable text of the program.
#define POPUP_TEXT(text) QT_TRANSLATE_NOOP("QmlMessageHandler", text)

// The lookup happens at each call. The tables below are built once and hold source texts only, so
// a popup uses the translation installed when its message arrives. The context must be the one
// given in POPUP_TEXT.
QString translated(const char* text) { return QCoreApplication::translate("QmlMessageHandler", text); }

// "/data/x.07o" gives "x.07o" here and "/data" in folderOf(). Both work on the text alone and
// don't need the file to exist.
QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }
QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// The named groups of the first match of `pattern` in the message; no value
// when it does not match or one of them is empty.
std::optional<QRegularExpressionMatch> matchWithGroups(const QRegularExpression& pattern, const LogMessage& message,
                                                       std::initializer_list<const char*> groups) {
    QRegularExpressionMatch match = pattern.match(message.message);
    if (!match.hasMatch()) return std::nullopt;
    // Only groups that must hold something belong in this list. A group that may rightly be empty
    // or absent is left out by the caller and read from the returned match.
    for (const char* group : groups)
        if (match.captured(QLatin1String(group)).isEmpty()) return std::nullopt;
    return match;
}

// A rule with a fixed text under the category's title.
Rule fixedText(const char* text) {
    // Only the pointer is captured, so the text must live as long as the rule, as a string literal
    // does. Title and translation are worked out when a message arrives.
    return [text](const LogMessage& message) {
        return PopupMessage{QmlMessageHandler::popupTitleFor(message.category), translated(text)};
    };
}

// A rule whose text names something taken from the `path` group.
Rule pathText(const char* expression, const char* text, QString (*from)(const QString&)) {
    // The expression is compiled once, when the table is built. With "No such file: (?<path>.*)"
    // the message "No such file: /data/a.obs" yields "/data/a.obs", and `from` decides whether the
    // popup names "a.obs" or its folder.
    return [pattern = QRegularExpression(QString::fromLatin1(expression)), text, from](const LogMessage& message) {
        const auto match = matchWithGroups(pattern, message, {"path"});
        // The key was found but the rest of the wording differs. An empty popup is better than a
        // text with a hole in it, and the message then counts as unhandled.
        if (!match) return PopupMessage{};
        return PopupMessage{QmlMessageHandler::popupTitleFor(message.category),
                            translated(text).arg(from(match->captured(QStringLiteral("path"))))};
    };
}

// The mode decides the case. "Can't open file '/out/p.csv' for writing" gives the CSV text, while
// any other mode, such as "reading", gives the general text with the name "p.csv". The mode runs
// to the end of the line and is compared whole, so words added after "writing" would select the
// general text.
PopupMessage cantOpenFile(const LogMessage& message) {
    static const QRegularExpression pattern(QStringLiteral("Can't open file '(?<path>.*)' for (?<mode>.*)"));
    const auto match = matchWithGroups(pattern, message, {"path", "mode"});
    if (!match) return {};
    if (match->captured(QStringLiteral("mode")) == QLatin1String("writing"))
        return {translated("Can't create CSV"), translated("CSV with corrected points can't be created. Check write permissions.")};
    return {QmlMessageHandler::popupTitleFor(message.category),
            translated("Can't open file \"%1\".").arg(fileNameOf(match->captured(QStringLiteral("path"))))};
}

PopupMessage numberMismatch(const LogMessage& message) {
    // The digits may be missing in the message, as \d* allows, but matchWithGroups() then refuses
    // the empty group.
    static const QRegularExpression pattern(
        QStringLiteral("Events and images number mismatch: (?<events>\\d*),(?<images>\\d*)"));
    const auto match = matchWithGroups(pattern, message, {"events", "images"});
    if (!match) return {};
    bool eventsOk = false, imagesOk = false;
    const qulonglong events = match->captured(QStringLiteral("events")).toULongLong(&eventsOk, 10);
    const qulonglong images = match->captured(QStringLiteral("images")).toULongLong(&imagesOk, 10);
    // The conversion fails for a number beyond 64 bits. No popup is given then, rather than one
    // with a wrong count.
    if (!eventsOk || !imagesOk) return {};
    // For "12,10" there are 10 images and 12 events, so the first text is chosen and reads "12
    // points and 10 images". The first number of the message is the events.
    const char* text = images < events ? POPUP_TEXT("There are more points than images: %1 points and %2 images.")
                                       : POPUP_TEXT("There are more images than points: %1 points and %2 images.");
    return {QmlMessageHandler::popupTitleFor(message.category), translated(text).arg(events).arg(images)};
}

// The paths named by the message: the form with one base and one navigation
// file, or the form the post-processing service writes, with lists of them
// (baseLogFiles:("a", "b"), navFiles:("c")). Empty when neither fits.
QStringList inputFilePaths(const QString& text) {
    // All three names must be filled in for this form. If one is empty, the list form is tried
    // next, and its different field names keep it from matching the same text.
    static const QRegularExpression single(QStringLiteral(
        "One or more files do not exist: \\[daravowrapper::post::InputFiles = roverLogFile:\"(?<rover>.*)\", "
        "baseLogFile:\"(?<base>.*)\", navFile:\"(?<nav>.*)\"\\]"));
    static const QRegularExpression lists(QStringLiteral(
        "One or more files do not exist: \\[daravowrapper::post::InputFiles = roverLogFile:\"(?<rover>[^\"]*)\", "
        "baseLogFiles:\\((?<base>.*)\\), navFiles:\\((?<nav>.*)\\)\\]"));
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    // matchWithGroups() takes a LogMessage and reads only its text, so the bare text is wrapped in
    // one.
    LogMessage probe;
    probe.message = text;
    if (const auto match = matchWithGroups(single, probe, {"rover", "base", "nav"}))
        return {match->captured(QStringLiteral("rover")), match->captured(QStringLiteral("base")),
                match->captured(QStringLiteral("nav"))};
    // Matched directly instead of through matchWithGroups(), because a list may be empty, as in
    // navFiles:(), without making the message unusable.
    const QRegularExpressionMatch match = lists.match(text);
    if (!match.hasMatch()) return {};
    QStringList paths{match.captured(QStringLiteral("rover"))};
    for (const char* group : {"base", "nav"}) {
        // Each quoted entry of a list becomes one path, after the rover. Rover "r.obs", base
        // ("a.obs", "b.obs") and navigation ("c.nav") give r.obs, a.obs, b.obs, c.nav in this
        // order.
        QRegularExpressionMatchIterator entries = quoted.globalMatch(match.captured(QLatin1String(group)));
        while (entries.hasNext()) paths << entries.next().captured(1);
    }
    // An empty rover name or an empty pair of quotes names no file and must not be reported as a
    // missing one.
    paths.removeAll(QString());
    return paths;
}

// The message lists every input of the job without saying which one is absent, so the disk is
// asked again here and only the paths that don't exist now are named.
PopupMessage missingInputFiles(const LogMessage& message) {
    QStringList missing;
    for (const QString& path : inputFilePaths(message.message))
        if (!QFileInfo::exists(path)) missing << fileNameOf(path);
    // Reached when the message had an unknown form, or when all the files exist by the time the
    // message is handled. There is no name to show in either case.
    if (missing.isEmpty()) return {};
    const QString title = QmlMessageHandler::popupTitleFor(message.category);
    if (missing.size() == 1)
        return {title, translated("File \"%1\" was not found. Try to upload the file again.").arg(missing.first())};
    // The quotes belong to the names here, since the text has a single marker for the whole list.
    // Two missing files read as: Files "a.obs", "b.obs" were not found.
    for (QString& name : missing) name = QLatin1Char('"') + name + QLatin1Char('"');
    return {title, translated("Files %1 were not found. Try to upload files again.").arg(missing.join(QStringLiteral(", ")))};
}

// The services name a file in single quotes followed by what is wrong
// with it ("'/data/x.07o' is a directory"); the rule reads the path before
// the key's own text.
Rule quotedPathText(const char* keyText, const char* text) {
    // The key text starts with the closing quote of the path, so it also marks where the path
    // ends. It is escaped because it must be matched literally. The caller has to pass the same
    // text as the table key: with another one the rule would be selected but its expression would
    // not match.
    QRegularExpression pattern(QStringLiteral("'(?<path>.*)") + QRegularExpression::escape(QLatin1String(keyText)));
    return [pattern = std::move(pattern), text](const LogMessage& message) {
        const auto match = matchWithGroups(pattern, message, {"path"});
        if (!match) return PopupMessage{};
        return PopupMessage{QmlMessageHandler::popupTitleFor(message.category),
                            translated(text).arg(fileNameOf(match->captured(QStringLiteral("path"))))};
    };
}

// "no observation data in ..." from the post-processing service (the file
// in quotes, then the reason) or from the engine (the file alone).
PopupMessage noObservationData(const LogMessage& message) {
    // The quoted form has to be tried before the engine's form. The latter takes everything after
    // "in " as the path and would also match here, with the quotes and the reason inside the file
    // name.
    static const QRegularExpression service(QStringLiteral("no observation data in '(?<path>.*)': (?<reason>.*)$"));
    static const QRegularExpression engine(QStringLiteral("no observation data in (?<path>.+)$"));
    static const QRegularExpression typed(
        QStringLiteral("^it is a RINEX file of type '(?<type>.)', not an observation file$"));
    const QString title = QmlMessageHandler::popupTitleFor(message.category);
    if (const auto match = matchWithGroups(service, message, {"path", "reason"})) {
        const QString name = fileNameOf(match->captured(QStringLiteral("path")));
        const QString reason = match->captured(QStringLiteral("reason"));
        if (reason == QLatin1String("the file is empty"))
            return {title, translated(POPUP_TEXT("The file \"%1\" is empty: it holds no observations. Choose the "
                                                 "receiver's RINEX observation file."))
                               .arg(name)};
        if (reason == QLatin1String("it is not a RINEX observation file"))
            return {title, translated(POPUP_TEXT("The file \"%1\" is not a RINEX observation file. Choose the "
                                                 "receiver's RINEX observation file (such as .obs or .24o)."))
                               .arg(name)};
        const QRegularExpressionMatch type = typed.match(reason);
        // A reason that is none of the known ones gives no popup. A new reason in the service's
        // message needs a case of its own here.
        if (!type.hasMatch()) return {};
        // The expression captures exactly one character, so position 0 exists.
        const QChar letter = type.captured(QStringLiteral("type")).at(0);
        // These letters are answered as navigation files, with advice to choose the file in the
        // other place. Another letter, such as 'M', is shown as it is in the text below.
        if (QStringLiteral("NGHLJICPQ").contains(letter))
            return {title, translated(POPUP_TEXT("The file \"%1\" is a RINEX navigation file, not an observation "
                                                 "file. Choose it as the navigation file, and the receiver's "
                                                 "observation file as rover or base."))
                               .arg(name)};
        // Both values go in with one arg() call, which replaces all markers in a single pass. A
        // "%2" that happens to be in the file name stays as it is.
        return {title, translated(POPUP_TEXT("The file \"%1\" is a RINEX file of type \"%2\", not an observation "
                                             "file. Choose the receiver's RINEX observation file."))
                           .arg(name, letter)};
    }
    // Here the path is everything to the end of the line. It is trimmed so that white space at the
    // end doesn't become part of the name.
    if (const auto match = matchWithGroups(engine, message, {"path"}))
        return {title, translated(POPUP_TEXT("The file \"%1\" holds no readable observations: it may be damaged or "
                                             "cut short. Check the file or export it from the receiver again."))
                           .arg(fileNameOf(match->captured(QStringLiteral("path")).trimmed()))};
    // Nothing but the key was there, with neither a path nor a reason after it.
    return {};
}

// Why the engine found no position: one reason per case, each with what to
// change; a reason of its own is shown as it is.
PopupMessage noSolution(const LogMessage& message) {
    // The reason is everything after "no solution: " on that line. It is then compared with the
    // known cases from its beginning, so a known phrase in the middle of another reason doesn't
    // select the wrong advice.
    static const QRegularExpression pattern(QStringLiteral("no solution: (?<reason>.+)$"));
    static const QRegularExpression systems(
        QStringLiteral("^the rover observations hold no satellite of the selected navigation systems \\((?<list>.+)\\)"));
    static const QRegularExpression mask(QStringLiteral("^the elevation mask of (?<degrees>[0-9.]+) degrees"));
    const auto match = matchWithGroups(pattern, message, {"reason"});
    if (!match) return {};
    const QString title = QmlMessageHandler::popupTitleFor(message.category);
    const QString reason = match->captured(QStringLiteral("reason"));
    // Only the beginning is compared, so a detail that follows, such as a time or a satellite,
    // doesn't matter.
    if (reason.startsWith(QLatin1String("no broadcast ephemeris")))
        return {title, translated(POPUP_TEXT("No position could be computed: the navigation file does not cover the "
                                             "time of the observations (it is of another day, or of other "
                                             "satellite systems). Choose the navigation file of the same day."))};
    if (reason.startsWith(QLatin1String("no precise orbit")))
        return {title, translated(POPUP_TEXT("No position could be computed: the precise orbits do not cover the time "
                                             "of the observations. Choose precise products of the same day."))};
    if (reason.startsWith(QLatin1String("precise orbits (SP3) and clocks")))
        return {title, translated(POPUP_TEXT("No position could be computed: this positioning mode needs precise "
                                             "orbit (SP3) and clock files, and none were given."))};
    // The list is taken from the brackets as it stands. For "(GPS, GLONASS)" the popup shows "GPS,
    // GLONASS".
    if (const QRegularExpressionMatch m = systems.match(reason); m.hasMatch())
        return {title, translated(POPUP_TEXT("No position could be computed: the rover file holds no satellite of the "
                                             "selected systems (%1). Select the systems the receiver tracked in the "
                                             "settings."))
                           .arg(m.captured(QStringLiteral("list")))};
    // Carries the number over as text, without conversion or rounding: "the elevation mask of 40
    // degrees" gives "40°".
    if (const QRegularExpressionMatch m = mask.match(reason); m.hasMatch())
        return {title, translated(POPUP_TEXT("No position could be computed: the elevation mask of %1° leaves no "
                                             "satellite. Lower the elevation mask in the settings."))
                           .arg(m.captured(QStringLiteral("degrees")))};
    if (reason.startsWith(QLatin1String("the SNR mask leaves no signal")))
        return {title, translated(POPUP_TEXT("No position could be computed: every signal is weaker than the SNR "
                                             "mask. Lower the SNR mask in the settings."))};
    // Compared whole, unlike the cases above: with anything added to it, this reason would be
    // shown by the general text below.
    if (reason == QLatin1String("no rover observations"))
        return {title, translated(POPUP_TEXT("No position could be computed: the rover file holds no observations in "
                                             "the chosen time span."))};
    // An unknown reason still helps the user, so it is put into the sentence untranslated. The
    // sentence adds the full stop itself.
    return {title, translated(POPUP_TEXT("No position could be computed: %1.")).arg(reason)};
}

// Base and rover files without common time, as corvane names them: both
// spans, and the log duration when only it keeps them apart. No value when
// the text does not say so.
std::optional<QString> noCommonTimeText(const QString& text) {
    // Not tied to the start of the text, because the same words come both as a message of their
    // own and inside the cause that noRelativeSolution() reads. The rover's span ends at the first
    // comma and the base's at the first semicolon or at the end of the text, so a span must not
    // contain its own delimiter.
    static const QRegularExpression pattern(QStringLiteral(
        "share no time with the rover's(?: within the log duration \\((?<crop>[^)]*)\\))?: rover (?<rover>[^,]+), "
        "base (?<base>[^;]+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QString rover = match.captured(QStringLiteral("rover")), base = match.captured(QStringLiteral("base"));
    // The bracketed duration is optional in the expression, and an absent group reads as empty. If
    // it is there, the advice also names the log duration setting, since changing that may be
    // enough.
    if (!match.captured(QStringLiteral("crop")).isEmpty())
        return translated(POPUP_TEXT("The base file shares no time with the rover file within the log duration %1: the "
                                     "rover observed %2, the base %3. Change the log duration in the settings, or "
                                     "choose the base file recorded at the same time as the rover's."))
            .arg(match.captured(QStringLiteral("crop")), rover, base);
    return translated(POPUP_TEXT("The base file shares no time with the rover file: the rover observed %1, the base "
                                 "%2. Choose the base file recorded at the same time as the rover's."))
        .arg(rover, base);
}

PopupMessage noCommonTime(const LogMessage& message) {
    // Serves the message that comes alone. Inside a "No epoch got a relative solution" message the
    // same words are handled by noRelativeSolution(), whose key comes earlier in the table.
    const std::optional<QString> text = noCommonTimeText(message.message);
    if (!text) return {};
    return {QmlMessageHandler::popupTitleFor(message.category), *text};
}

// A kinematic or static run that gave no epoch a fixed or float position:
// its cause as corvane found it.
PopupMessage noRelativeSolution(const LogMessage& message) {
    // The cause is what stands between the opening words and the last "; the result would hold
    // single-point". Cutting it there keeps that tail out of the base's time span and out of the
    // general text below.
    static const QRegularExpression pattern(
        QStringLiteral("No epoch got a relative solution: (?<cause>.+); the result would hold single-point"));
    static const QRegularExpression far(QStringLiteral("^the base is (?<km>[0-9.]+) km from the rover"));
    const auto match = matchWithGroups(pattern, message, {"cause"});
    if (!match) return {};
    const QString title = QmlMessageHandler::popupTitleFor(message.category);
    const QString cause = match->captured(QStringLiteral("cause"));
    // The specific causes come first and the general text last. The time spans are checked by the
    // shared function, so both messages give the same advice.
    if (const std::optional<QString> text = noCommonTimeText(cause)) return {title, *text};
    if (cause.startsWith(QLatin1String("rover and base observe ")))
        return {title, translated(POPUP_TEXT("The rover and base files have no satellites in common, so no fixed or "
                                             "float position could be computed. Make sure both receivers tracked the "
                                             "systems selected in the settings at the same time."))};
    // "the base is 812.5 km from the rover" gives 812.5, which is shown as written. No limit is
    // tested here; that this is too far was decided by the sender of the message.
    if (const QRegularExpressionMatch m = far.match(cause); m.hasMatch())
        return {title, translated(POPUP_TEXT("The base is %1 km from the rover: too far for kinematic or static "
                                             "processing. Choose the file of a base station near the rover."))
                           .arg(m.captured(QStringLiteral("km")))};
    // A cause without a case of its own is shown in brackets, so the detail isn't lost.
    return {title, translated(POPUP_TEXT("No fixed or float position could be computed (%1), so the result would hold "
                                         "single-point positions only. Check the base file and the base position."))
                       .arg(cause)};
}

// "Couldn't start the <kind> service": the desktop program could not get a
// service program for the job.
const char* const kServicesNotStarted =
    POPUP_TEXT("Vexal Studio couldn't start its processing services, so no job can run. Close Vexal Studio and start "
               "it again; if this happens again, reinstall Vexal Studio.");

PopupMessage serviceNotStarted(const LogMessage& message) {
    // The kind is made of lower-case letters and hyphens, for example "stop-and-go". A kind
    // written with capitals, digits or spaces would not match and would give no popup.
    static const QRegularExpression pattern(QStringLiteral("Couldn't start the (?<kind>[a-z-]+) service"));
    const auto match = matchWithGroups(pattern, message, {"kind"});
    if (!match) return {};
    const QString kind = match->captured(QStringLiteral("kind"));
    const QString title = QmlMessageHandler::popupTitleFor(message.category);
    // The conversion program is installed separately from Vexal Studio.
    if (kind == QLatin1String("conversion"))
        return {title, translated(POPUP_TEXT("The conversion service couldn't be started: it is not installed with "
                                             "Vexal Studio, or it stopped at start-up. Convert the log to RINEX with "
                                             "the receiver's own tool and choose the RINEX file."))};
    // The kind is put in as it stands in the message and is not translated.
    return {title, translated(POPUP_TEXT("The %1 service couldn't be started: its program is missing beside Vexal "
                                         "Studio, or it stopped at start-up. Reinstall Vexal Studio and try again."))
                       .arg(kind)};
}

// No photo tagged: each skipped (the service names them, with their
// reasons, on the lines after), or some without a capture time to pair
// them with the events by.
PopupMessage noImageTagged(const LogMessage& message) {
    // The two wordings differ right after the comma, so a message fits at most one of them and the
    // order of the tests below doesn't matter.
    static const QRegularExpression skippedPattern(
        QStringLiteral("Couldn't tag any images, skipped (?<skipped>\\d+) of"));
    static const QRegularExpression timePattern(
        QStringLiteral("Couldn't tag any images, no readable capture time in (?<count>\\d+) of (?<total>\\d+)"));
    const QString title = QmlMessageHandler::popupTitleFor(message.category);
    if (const auto match = matchWithGroups(timePattern, message, {"count", "total"})) {
        const QString count = match->captured(QStringLiteral("count"));
        const QString total = match->captured(QStringLiteral("total"));
        // The number is compared as text, since it is needed only to choose between singular and
        // plural. For "1 of 20" the popup speaks of that photo and gives 20 as the total.
        if (count == QLatin1String("1"))
            return {title, translated(POPUP_TEXT("No photo was tagged: the capture time of 1 of the %1 photos can't be "
                                                 "read, and the photos are paired with the events by their capture "
                                                 "times. Replace or remove that photo, then run again."))
                               .arg(total)};
        return {title, translated(POPUP_TEXT("No photo was tagged: the capture times of %1 of the %2 photos can't be "
                                             "read, and the photos are paired with the events by their capture times. "
                                             "Replace or remove those photos, then run again."))
                           .arg(count, total)};
    }
    const auto match = matchWithGroups(skippedPattern, message, {"skipped"});
    if (!match) return {};
    const QString skipped = match->captured(QStringLiteral("skipped"));
    // No photo was tagged, so the number skipped is used as the number of photos. "skipped 5 of"
    // reads as "None of the 5 photos", and a single one gets a sentence without a number.
    if (skipped == QLatin1String("1"))
        return {title, translated(POPUP_TEXT("The photo could not be tagged. Make sure it is one of the flight's JPEG "
                                             "photos and that it can be written to."))};
    return {title, translated(POPUP_TEXT("None of the %1 photos could be tagged. Make sure the folder holds the "
                                         "flight's JPEG photos and that they can be written to."))
                       .arg(skipped)};
}

PopupMessage imageCopyFailed(const LogMessage& message) {
    // The split is at the last comma of the line: "/in/a,b.jpg,/out/run" gives the image
    // "/in/a,b.jpg" and the folder "/out/run". The folder also stops before a double quote, so a
    // quote that closes the whole message is not taken into it.
    static const QRegularExpression pattern(QStringLiteral("Image copy failed: (?<image>.*),(?<folder>[^,\"]*)"));
    const auto match = matchWithGroups(pattern, message, {"image", "folder"});
    if (!match) return {};
    return {QmlMessageHandler::popupTitleFor(message.category),
            translated(POPUP_TEXT("Couldn't copy the photo \"%1\" to \"%2\". Make sure the folder is writable and "
                                  "there is enough free space."))
                .arg(fileNameOf(match->captured(QStringLiteral("image"))), match->captured(QStringLiteral("folder")))};
}

// Point "3" with its name "P3" as "point 3 ("P3")", without a name "point 3".
QString pointLabel(const QRegularExpressionMatch& match) {
    // The expression of the caller must name its groups "point" and "name". The name is optional
    // there, and a group that took no part reads as empty, which selects the short form.
    const QString name = match.captured(QStringLiteral("name"));
    const QString number = match.captured(QStringLiteral("point"));
    return name.isEmpty() ? translated(POPUP_TEXT("point %1")).arg(number)
                          : translated(POPUP_TEXT("point %1 (\"%2\")")).arg(number, name);
}

// The stop-and-go service could not read a point's window time; an older
// message without the point is answered in general terms.
PopupMessage unreadableWindowTime(const LogMessage& message) {
    // The text that could not be read may itself be empty, so the match is made directly;
    // matchWithGroups() would be the wrong tool if the group were required. For 'abc' at the start
    // of point 3 named "P3" the popup says: The averaging start "abc" of point 3 ("P3") is not a
    // time.
    static const QRegularExpression pattern(QStringLiteral(
        "Couldn't convert '(?<text>.*)' to GPST: the averaging (?<which>start|end) of point (?<point>\\d+)"
        "(?: \\(\"(?<name>.*)\"\\))? is not a time"));
    const QString title = QmlMessageHandler::popupTitleFor(message.category);
    const QRegularExpressionMatch match = pattern.match(message.message);
    // Unlike most rules this one doesn't give up when the expression fails, so every message with
    // its key gets a text.
    if (!match.hasMatch())
        return {title, translated(POPUP_TEXT("Point timestamps can't be converted. Make sure that you are using CSV "
                                             "from Vexal Trove."))};
    // The expression allows only "start" or "end" here, so whatever is not the start is the end.
    const char* text = match.captured(QStringLiteral("which")) == QLatin1String("start")
                           ? POPUP_TEXT("The averaging start \"%1\" of %2 is not a time. Write it as YYYY-MM-DD "
                                        "hh:mm:ss UTC+hh:mm, as in 2025-01-01 10:20:30 UTC+03:00.")
                           : POPUP_TEXT("The averaging end \"%1\" of %2 is not a time. Write it as YYYY-MM-DD "
                                        "hh:mm:ss UTC+hh:mm, as in 2025-01-01 10:20:30 UTC+03:00.");
    return {title, translated(text).arg(match.captured(QStringLiteral("text")), pointLabel(match))};
}

PopupMessage windowEndsBeforeStart(const LogMessage& message) {
    static const QRegularExpression pattern(QStringLiteral(
        "The averaging window of point (?<point>\\d+)(?: \\(\"(?<name>.*)\"\\))? ends before it starts: "
        "'(?<start>.*)' to '(?<end>.*)'$"));
    // The name is left out of the required groups because a point may have none; pointLabel()
    // deals with that. Without a start or an end the sentence would have a gap, so those are
    // required.
    const auto match = matchWithGroups(pattern, message, {"point", "start", "end"});
    if (!match) return {};
    // The numbers of the markers follow the values and not their place in the sentence: %2 is the
    // start and %3 the end, although the end is mentioned first. A translation may order them
    // differently.
    return {QmlMessageHandler::popupTitleFor(message.category),
            translated(POPUP_TEXT("The averaging window of %1 ends (%3) before it starts (%2). Correct the point's "
                                  "times in the CSV."))
                .arg(pointLabel(*match), match->captured(QStringLiteral("start")), match->captured(QStringLiteral("end")))};
}

PopupMessage missingPointsColumns(const LogMessage& message) {
    // The names are taken with their double quotes, as the message lists them, and go into the
    // popup in that form.
    static const QRegularExpression pattern(QStringLiteral("columns \\(missing (?<names>.+)\\)$"));
    const auto match = matchWithGroups(pattern, message, {"names"});
    if (!match) return {};
    const QString names = match->captured(QStringLiteral("names"));
    // More than one name shows by the quotes around the separator. "Averaging start", "Antenna
    // height" contains it and gets the plural text, while a single quoted name doesn't, even if it
    // had a comma inside.
    const char* text = names.contains(QLatin1String("\", \""))
                           ? POPUP_TEXT("The CSV has no columns %1. Stop & Go needs the columns \"Averaging start\", "
                                        "\"Averaging end\" and \"Antenna height\" of a Vexal Trove project.")
                           : POPUP_TEXT("The CSV has no column %1. Stop & Go needs the columns \"Averaging start\", "
                                        "\"Averaging end\" and \"Antenna height\" of a Vexal Trove project.");
    return {QmlMessageHandler::popupTitleFor(message.category), translated(text).arg(names)};
}

PopupMessage mrkProcessing(const LogMessage& message) {
    // The word in brackets at the end, made of letters only, is required but left out of the
    // popup. "MRK processing failed: the file is empty (EmptyFile)" gives the reason "the file is
    // empty".
    static const QRegularExpression pattern(QStringLiteral("MRK processing failed: (?<reason>.+) \\([A-Za-z]+\\)$"));
    const auto match = matchWithGroups(pattern, message, {"reason"});
    if (!match) return {};
    return {QmlMessageHandler::popupTitleFor(message.category),
            translated(POPUP_TEXT("The time marks file couldn't be used: %1.")).arg(match->captured(QStringLiteral("reason")))};
}

PopupMessage invalidOption(const LogMessage& message) {
    // The rule is the last pair of brackets and holds no brackets itself, so the value before it
    // may contain some. "Invalid option postProcOpts.elevationMask: 95 (from 0 to 90)" splits into
    // the field, "95" and "from 0 to 90".
    static const QRegularExpression pattern(QStringLiteral("Invalid option (?<field>[A-Za-z.]+): (?<value>.*) \\((?<rule>[^()]*)\\)$"));
    // Maps the field names of the messages to the wording the user sees. The values are source
    // texts, translated only when the popup is made.
    static const QHash<QString, const char*> labels = {
        {QStringLiteral("postProcOpts.navSystems"), POPUP_TEXT("Navigation systems")},
        {QStringLiteral("postProcOpts.elevationMask"), POPUP_TEXT("Elevation mask")},
        {QStringLiteral("logCropOpts.timeInterval"), POPUP_TEXT("Interval")},
        {QStringLiteral("roverSettings.antennaHeight.height"), POPUP_TEXT("Rover antenna height")},
        {QStringLiteral("baseSettings.antennaHeight.height"), POPUP_TEXT("Base antenna height")},
        {QStringLiteral("baseSettings.receiverPos"), POPUP_TEXT("Base position")},
        {QStringLiteral("roverSettings.posMode"), POPUP_TEXT("Positioning mode")},
        {QStringLiteral("postProcOpts.filterType"), POPUP_TEXT("Filter type")},
        {QStringLiteral("postProcOpts.ar.gpsAr"), POPUP_TEXT("GPS ambiguity resolution")},
        {QStringLiteral("postProcOpts.ar.gloAr"), POPUP_TEXT("GLONASS ambiguity resolution")},
        {QStringLiteral("postProcOpts.ar.bdsAr"), POPUP_TEXT("BDS ambiguity resolution")},
        {QStringLiteral("baseSettings.posOpt"), POPUP_TEXT("Base position kind")},
        {QStringLiteral("solutionOpts.solutionFmt"), POPUP_TEXT("Solution format")},
        {QStringLiteral("solutionOpts.timeFmt"), POPUP_TEXT("Time format")},
        {QStringLiteral("solutionOpts.latLonFmt"), POPUP_TEXT("Latitude / longitude format")},
        {QStringLiteral("solutionOpts.staticModeSol"), POPUP_TEXT("Output solution")},
        {QStringLiteral("solutionOpts.debugTraceLvl"), POPUP_TEXT("Debug trace")},
    };
    // The value is not required: an option that was left empty is invalid too and is still worth
    // reporting.
    const auto match = matchWithGroups(pattern, message, {"field", "rule"});
    if (!match) return {};
    const auto label = labels.constFind(match->captured(QStringLiteral("field")));
    // A field without a label gives no popup, so its internal name is never shown. An option that
    // the user can set needs an entry in the table above to be explained.
    if (label == labels.cend()) return {};
    return {QmlMessageHandler::popupTitleFor(message.category),
            translated(POPUP_TEXT("%1 is not valid: %2 (%3). Correct it and run again."))
                .arg(translated(*label), match->captured(QStringLiteral("value")), match->captured(QStringLiteral("rule")))};
}

PopupMessage unwritableResultFolder(const LogMessage& message) {
    // The path is taken up to the last "' can't be written: ", so a folder name with a quote in it
    // stays whole. The popup shows the full path, as the user has to find or change that folder.
    static const QRegularExpression pattern(QStringLiteral("Results folder '(?<path>.*)' can't be written: (?<reason>.+)$"));
    const auto match = matchWithGroups(pattern, message, {"path", "reason"});
    if (!match) return {};
    return {QmlMessageHandler::popupTitleFor(message.category),
            translated(POPUP_TEXT("Couldn't save results to \"%1\": %2. Choose another results folder in the "
                                  "settings, or make this one writable."))
                .arg(match->captured(QStringLiteral("path")), match->captured(QStringLiteral("reason")))};
}

PopupMessage baseTooFar(const LogMessage& message) {
    // The key that selects this rule is another part of the same message. Only the distance,
    // latitude and longitude are read; what follows the second comma in the brackets is ignored.
    // The minus sign is allowed for southern and western positions.
    static const QRegularExpression pattern(QStringLiteral(
        "the given position is (?<km>[0-9.]+) km from the single-point position of the base file's own observations "
        "\\((?<lat>-?[0-9.]+), (?<lon>-?[0-9.]+), "));
    const auto match = matchWithGroups(pattern, message, {"km", "lat", "lon"});
    if (!match) return {};
    return {QmlMessageHandler::popupTitleFor(message.category),
            translated(POPUP_TEXT("The base position is %1 km from where the base file's own observations put the "
                                  "base (latitude %2°, longitude %3°). Check the base coordinates and the kind chosen "
                                  "for them, or use the RINEX header position."))
                .arg(match->captured(QStringLiteral("km")), match->captured(QStringLiteral("lat")),
                     match->captured(QStringLiteral("lon")))};
}

// corvane's checks of the result folder before a job: the folder (or file
// name) in quotes, what is wrong with it before.
PopupMessage resultLocationRefused(const LogMessage& message) {
    // Takes the message apart around the first pair of single quotes, because the complaint can
    // stand on either side of the path. Neither the path nor the words before it may contain a
    // single quote.
    static const QRegularExpression pattern(QStringLiteral(
        "Result (?<what>directory|file name|path)(?<problem>[^']*)'(?<path>[^']*)'(?<rest>.*)$"));
    const auto match = matchWithGroups(pattern, message, {"what", "problem", "path"});
    if (!match) return {};
    // The two sides are joined so that one search covers both wordings. "Result path is too long:
    // '/out/x'" has its complaint before the path, "Result directory '/out' is not writable" has
    // it after.
    const QString problem = match->captured(QStringLiteral("problem")) + match->captured(QStringLiteral("rest"));
    const char* reason = nullptr;
    // The tests run from top to bottom and the first that fits gives the reason. The reasons are
    // parts of a sentence, translated separately and then put into the common text below.
    if (problem.contains(QLatin1String("must be an absolute path")))
        reason = POPUP_TEXT("the folder must be given as a full path");
    else if (problem.contains(QLatin1String("too long")))
        reason = POPUP_TEXT("the name is too long for the file system");
    else if (problem.contains(QLatin1String("is not writable")))
        reason = POPUP_TEXT("the folder is not writable");
    else if (problem.contains(QLatin1String("is not a directory")))
        reason = POPUP_TEXT("a file of that name is in the way of the folder");
    else if (problem.contains(QLatin1String("cannot be created")))
        reason = POPUP_TEXT("the folder can't be created there");
    else if (problem.contains(QLatin1String("must be a plain file name")))
        reason = POPUP_TEXT("the result file name must not contain folders");
    // The complaint is a new one. Without a known reason the sentence can't be completed.
    if (!reason) return {};
    return {QmlMessageHandler::popupTitleFor(message.category),
            translated(POPUP_TEXT("Couldn't save results to \"%1\": %2. Choose another results folder or file name "
                                  "in the settings."))
                .arg(match->captured(QStringLiteral("path")), translated(reason))};
}

PopupMessage expandedPathCharacter(const LogMessage& message) {
    // The character is exactly one, between quotes, and the path runs to the last quote of the
    // line, so a path with a quote inside is shown whole.
    static const QRegularExpression pattern(
        QStringLiteral("Input file paths must not contain '(?<character>.)' \\(the engine would expand it\\): '(?<path>.*)'"));
    const auto match = matchWithGroups(pattern, message, {"character", "path"});
    if (!match) return {};
    // The path goes in together with the character in one arg() call. With two calls in a row, a
    // path that contains "%2" would itself be changed by the second.
    return {QmlMessageHandler::popupTitleFor(message.category),
            translated(POPUP_TEXT("The path \"%1\" contains \"%2\", which can't be used in the name of an input file or "
                                  "its folders. Rename the file or folder and choose it again."))
                .arg(match->captured(QStringLiteral("path")), match->captured(QStringLiteral("character")))};
}

// The service settings file beside the program that can't be used: no job
// can run in this session.
PopupMessage unusableSettingsFile(const LogMessage& message) {
    // The path ends at the first colon followed by a space. The colon of a drive, as in "C:/x",
    // has no space after it and stays in the path. The reason ends at the last full stop before
    // the closing words.
    static const QRegularExpression pattern(
        QStringLiteral("Failed to parse (?<path>.+?): (?<reason>.+)\\. Further work is impossible"));
    const auto match = matchWithGroups(pattern, message, {"path", "reason"});
    if (!match) return {};
    // The title is fixed, since the failure concerns the whole session and not one conversion or
    // processing job.
    return {translated(POPUP_TEXT("Vexal Studio can't run jobs")),
            translated(POPUP_TEXT("The service settings file \"%1\" can't be used: %2. Reinstall Vexal Studio to "
                                  "restore it."))
                .arg(match->captured(QStringLiteral("path")), match->captured(QStringLiteral("reason")))};
}

// The launch's own log could not be made: jobs still run.
PopupMessage unwritableLogs(const LogMessage& message) {
    // This is the form of the text that LocalLogging::setUp() keeps as its problem. If the wording
    // is changed there, the key and this expression have to follow. The reason may hold a quoted
    // path of its own, as in "'/d' is not writable".
    static const QRegularExpression pattern(QStringLiteral("Logs can't be written in '(?<path>.*)': (?<reason>.+)$"));
    const auto match = matchWithGroups(pattern, message, {"path", "reason"});
    if (!match) return {};
    return {translated(POPUP_TEXT("Logs can't be saved")),
            translated(POPUP_TEXT("Vexal Studio can't save its logs in \"%1\": %2. Jobs still run, but no "
                                  "technical report can be made of this session. Make the folder writable, then "
                                  "start Vexal Studio again."))
                .arg(match->captured(QStringLiteral("path")), match->captured(QStringLiteral("reason")))};
}

// Keyed by the text that selects the rule; QString orders by UTF-16 code
// unit, so every upper-case key comes before every lower-case one.
const std::map<QString, Rule>& rules() {
    // The order decides when a message contains several keys: those that begin with a quote come
    // first, then the capitals, then the small letters. "No epoch got a relative solution: ...
    // share no time with the rover's ..." contains two keys and goes to noRelativeSolution(),
    // because "N" sorts before "s". Before adding a key, check which existing ones can occur in
    // the same message and which of them sorts first.
    static const std::map<QString, Rule> table = {
        {QStringLiteral("' cannot be read: "),
         quotedPathText("' cannot be read: ", POPUP_TEXT("The file \"%1\" can't be read. Check its permissions."))},
        {QStringLiteral("' does not exist"),
         quotedPathText("' does not exist",
                        POPUP_TEXT("File \"%1\" was not found. Try to upload the file again."))},
        {QStringLiteral("' is a directory"),
         quotedPathText("' is a directory",
                        POPUP_TEXT("\"%1\" is a folder, not a file. Choose a file in it instead."))},
        {QStringLiteral("' is larger than "),
         quotedPathText("' is larger than ",
                        POPUP_TEXT("The file \"%1\" is too large to be a file of this kind. Check that the right "
                                   "file is chosen."))},
        {QStringLiteral("' is not a directory"),
         [folder = quotedPathText("' is not a directory", POPUP_TEXT("\"%1\" is not a folder. Choose a folder."))](
             const LogMessage& message) {
             // corvane's result folder check says more about the same case.
             return message.message.contains(QLatin1String("Result directory ")) ? resultLocationRefused(message)
                                                                                 : folder(message);
         }},
        {QStringLiteral("' is not a regular file"),
         quotedPathText("' is not a regular file",
                        POPUP_TEXT("\"%1\" is not a regular file (it is a device or a pipe). Choose a file saved "
                                   "on disk."))},
        {QStringLiteral("Base position too far from the base file"), baseTooFar},
        {QStringLiteral("Can't open file"), cantOpenFile},
        {QStringLiteral("Couldn't convert"), unreadableWindowTime},
        {QStringLiteral("Couldn't find collection start/end or antenna height columns"), missingPointsColumns},
        {QStringLiteral("Couldn't read"),
         pathText("Couldn't read '(?<path>.*)', or the file is empty",
                  POPUP_TEXT("Couldn't read the file \"%1\", or it might be empty."), fileNameOf)},
        {QStringLiteral("Couldn't start the "), serviceNotStarted},
        {QStringLiteral("Couldn't tag any images"), noImageTagged},
        {QStringLiteral("Events and images number mismatch"), numberMismatch},
        {QStringLiteral("Failed to parse "), unusableSettingsFile},
        {QStringLiteral("Failed to move results to output directory"),
         fixedText(POPUP_TEXT("The results couldn't be saved to the results folder. Make sure the folder is writable "
                              "and there is enough free space, then run again."))},
        {QStringLiteral("Image copy failed"), imageCopyFailed},
        {QStringLiteral("Input file paths must not contain"), expandedPathCharacter},
        {QStringLiteral("Invalid log duration settings"),
         fixedText(POPUP_TEXT("Make sure that the log duration settings are set correctly"))},
        {QStringLiteral("Invalid option "), invalidOption},
        {QStringLiteral("Logs can't be written in '"), unwritableLogs},
        {QStringLiteral("MRK processing failed"), mrkProcessing},
        {QStringLiteral("No base observation file"),
         fixedText(POPUP_TEXT("A kinematic or static job needs the base station's observation file, recorded at the "
                              "same time as the rover's. Choose the base file, or switch off the use of base "
                              "observations in the settings."))},
        {QStringLiteral("No epoch got a relative solution"), noRelativeSolution},
        {QStringLiteral("No file or directory found"), fixedText(POPUP_TEXT("Timestamps file was not found. Try to upload file again"))},
        {QStringLiteral("No images found in directory"), fixedText(POPUP_TEXT("Images were not found. Try to upload them again"))},
        {QStringLiteral("No such file"),
         pathText("No such file: (?<path>.*)", POPUP_TEXT("File \"%1\" was not found. Try to upload the file again."),
                  fileNameOf)},
        {QStringLiteral("One or more files do not exist"), missingInputFiles},
        {QStringLiteral("Result directory "), resultLocationRefused},
        {QStringLiteral("Result file name "), resultLocationRefused},
        {QStringLiteral("Result path is too long"), resultLocationRefused},
        {QStringLiteral("Results folder '"), unwritableResultFolder},
        // The service factory did not start (or never told its address):
        // no job can run in this session.
        {QStringLiteral("Spawnery has failed to load"), fixedText(kServicesNotStarted)},
        {QStringLiteral("Spawnery is not loaded"), fixedText(kServicesNotStarted)},
        {QStringLiteral("Spawnery process has "), fixedText(kServicesNotStarted)},
        {QStringLiteral("The averaging window of point "), windowEndsBeforeStart},
        {QStringLiteral("The collected points file has no records"), fixedText(POPUP_TEXT("CSV from Vexal Trove has no data."))},
        {QStringLiteral("The collected points file is empty"), fixedText(POPUP_TEXT("CSV from Vexal Trove is empty."))},
        {QStringLiteral("convrnx() failed: no output files present"),
         fixedText(POPUP_TEXT("Make sure that the log duration settings are set correctly and the file is not empty"))},
        {QStringLiteral("file open error"),
         pathText("convrnx\\(\\) failed: file open error: (?<path>.*)",
                  POPUP_TEXT("Couldn't save results to \"%1\". Make sure there is enough free space or check write "
                             "permissions."),
                  folderOf)},
        {QStringLiteral("no nav data"), fixedText(POPUP_TEXT("Navigation file has no data."))},
        {QStringLiteral("no obs data"), fixedText(POPUP_TEXT("Base or rover file has no observation data."))},
        {QStringLiteral("no observation data in"), noObservationData},
        {QStringLiteral("no position in rinex header"), fixedText(POPUP_TEXT("Base position is not found in RINEX header."))},
        {QStringLiteral("open output file"),
         pathText("postpos\\(\\) failed: error : open output file (?<path>.*)",
                  POPUP_TEXT("Couldn't save results to \"%1\". Make sure there is enough free space or check write "
                             "permissions."),
                  folderOf)},
        {QStringLiteral("no solution: "), noSolution},
        {QStringLiteral("share no time with the rover's"), noCommonTime},
        {QStringLiteral("station pos computation"),
         fixedText(POPUP_TEXT("Couldn't average the base position. Make sure the base file is not empty."))},
    };
    return table;
}

}  // namespace

QmlMessageHandler::QmlMessageHandler(QObject* parent) : QObject(parent) {
    // With the default connection type, a message logged in another thread is queued and handled
    // in the thread this object lives in. Title and text are therefore not changed by the logging
    // thread.
    connect(MessageHandler::instance(), &MessageHandler::messageHandled, this, &QmlMessageHandler::messageHandled);
}

void QmlMessageHandler::setTitle(const QString& title) {
    // An unchanged value emits nothing, so a binding that writes the same title back doesn't
    // trigger itself again.
    if (title == m_title) return;
    m_title = title;
    Q_EMIT handled();
}

void QmlMessageHandler::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // The same signal as for a title and for a new popup, so one connection is enough to follow
    // all of them.
    Q_EMIT handled();
}

QString QmlMessageHandler::popupTitleFor(const QString& category) {
    // Only this one category belongs to conversion; any other, an empty one included, gets the
    // processing title.
    return category == QLatin1String("ConversionTracker") ? translated("Couldn't convert") : translated("Couldn't process");
}

QString QmlMessageHandler::plainText(const QString& text) {
    // Wraps the text so that the table can be asked. The category stays empty, which affects only
    // the title, and the title is not used here.
    LogMessage message;
    message.type = QtCriticalMsg;
    message.message = text;
    const PopupMessage popup = popupMessageFor(message);
    if (popup.found()) return popup.text;
    // Matches the function names and prefixes the engine puts before its reasons. "postpos()
    // failed: error : disk full" loses both "postpos() failed: " and "error : ", and "disk full"
    // becomes "Disk full".
    static const QRegularExpression engineWords(
        QStringLiteral("\\b[A-Za-z_][A-Za-z0-9_]*\\(\\) (failed|aborted)(: *)?|\\berror : "));
    QString plain = text;
    plain.remove(engineWords);
    plain = plain.trimmed();
    // The first character is touched only if there is one, since the text may have consisted of
    // nothing but the removed words.
    if (!plain.isEmpty()) plain[0] = plain[0].toUpper();
    // For a bare "convrnx() failed" nothing is left after the removal, so the original text is
    // returned; a text with content never comes back empty.
    return plain.isEmpty() ? text : plain;
}

PopupMessage QmlMessageHandler::popupMessageFor(const LogMessage& message) {
    // The first key found decides for good. If its rule returns an empty popup, later keys are not
    // tried, so a rule has to cope with every message that contains its key.
    for (const auto& [key, rule] : rules())
        if (message.message.contains(key)) return rule(message);
    return {};
}

void QmlMessageHandler::messageHandled(core::LogMessage message) {
    // Less severe messages leave the title and text of the last popup as they are and emit no
    // signal.
    if (message.type != QtCriticalMsg && message.type != QtFatalMsg) return;
    const PopupMessage popup = popupMessageFor(message);
    // Both fields are set directly and not through the setters, which could each emit handled()
    // and show a new title beside an old text. They are overwritten even when no rule fits, so
    // nothing of an earlier popup remains when unhandled() is emitted.
    m_title = popup.title;
    m_text = popup.text;
    if (popup.found())
        Q_EMIT handled();
    else
        Q_EMIT unhandled();
}

}  // namespace core
