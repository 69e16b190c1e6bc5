// Critical messages rewritten for the user: one row per rule of the table,
// with the cases where a rule does not fit and the internal popup follows.

#include "desktop_test_support.h"
#include "diagnostics/qml_message_handler.h"
#include "qml_bridge/qml_utils.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QSignalSpy>

namespace {

// The category decides the title of the popup, so the listening test below needs the name of a
// real tracker; this one leads to "Couldn't process".
Q_LOGGING_CATEGORY(postProcessingTrackerLogs, "PostProcessingTracker")

enum class Popup { Detailed, Internal, None };

// Words for the outcomes, so that a failed comparison prints "detailed" or "internal"; the values
// of a scoped enum would be shown as raw bytes.
const char* name(Popup popup) {
    switch (popup) {
    case Popup::Detailed: return "detailed";
    case Popup::Internal: return "internal";
    // Popup::None ends up here.
    default: return "none";
    }
}

}  // namespace

TEST(QmlMessageHandler, RuleTable) {
    // Real files are needed because the rule for missing input files looks at the disk: the
    // service lists all the inputs of the job, and the popup names those that are not there.
    vexal::testing::TempDir dir;
    // The one file that is created. base.obs and brdc0010.24n below are paths in the same folder
    // that never come to exist.
    desktop_testing::writeFile(dir.file("rover.obs"), "present");
    const QString roverPresent = QString::fromStdString(dir.file("rover.obs"));
    const QString baseMissing = QString::fromStdString(dir.file("base.obs"));
    const QString navMissing = QString::fromStdString(dir.file("brdc0010.24n"));
    // The form with one path for each input. For a present rover and missing base and navigation
    // files, the popup lists "base.obs" and "brdc0010.24n" and leaves the rover out. When all
    // three exist there is nothing to name, so the internal popup follows. The three-string arg()
    // fills the markers in one pass, so a percent sign inside a path is not taken for a marker.
    const auto inputFiles = [](const QString& rover, const QString& base, const QString& nav) {
        return QStringLiteral("Job failed: One or more files do not exist: [daravowrapper::post::InputFiles = "
                              "roverLogFile:\"%1\", baseLogFile:\"%2\", navFile:\"%3\"]")
            .arg(rover, base, nav);
    };
    // As the post-processing service writes it: lists of base and
    // navigation files.
    const auto inputLists = [](const QString& rover, const QStringList& bases, const QStringList& navs) {
        // Puts quotes around the paths and joins them with a comma and a space, as in "a.obs",
        // "b.obs". A list holding one empty string gives a pair of quotes with nothing between,
        // which is the case where no path can be named and the internal popup is expected.
        const auto list = [](const QStringList& paths) {
            QStringList quoted;
            for (const QString& path : paths) quoted << QLatin1Char('"') + path + QLatin1Char('"');
            return quoted.join(QStringLiteral(", "));
        };
        // Unlike the form above, this text has no "Job failed: " in front, so the rule has to find
        // its key both at the start and further inside a message.
        return QStringLiteral("One or more files do not exist: [daravowrapper::post::InputFiles = roverLogFile:\"%1\", "
                              "baseLogFiles:(%2), navFiles:(%3)]")
            .arg(rover, list(bases), list(navs));
    };
    // The title for the post-processing, Stop & Go and geotagging trackers when a rule brings none
    // of its own.
    const QString process = "Couldn't process";

    // The order in which rules are tried matters. "postpos() failed: no obs data, no nav data"
    // also contains the key of the row after it, yet the text about the navigation file is
    // expected, so the longer case has to win. A new rule whose key is part of another message
    // needs a row here that shows which one decides.
    struct Row {
        // Critical and fatal messages lead to a popup. The warning and the info row at the end
        // carry texts that would fit a rule if they were critical, which shows that the type alone
        // keeps them out.
        QtMsgType type;
        // The same text can get another title by its category: "No such file:
        // /survey/day1/base.obs" is headed "Couldn't process" from PostProcessingTracker and
        // "Couldn't convert" from ConversionTracker.
        QString category;
        // Paths are shortened according to what the user has to look for. An input file is reduced
        // to its name, so "/survey/day1/points.csv" is shown as "points.csv"; for a result that
        // can't be written the folder is kept, so "/survey/out/rover.24o" is shown as
        // "/survey/out".
        QString message;
        // Internal stands for two cases: no rule knows the message, or a rule's key is found but
        // the values it needs are not. "Events and images number mismatch: ,10" is of the second
        // kind, as the number before the comma is missing.
        Popup popup;
        // Some rules replace the title of the category: a corrected CSV that can't be written is
        // headed "Can't create CSV", and the two start-up failures have titles of their own. Empty
        // for internal popups and for messages that show none.
        QString title;
        // Values are lifted from the message and may change places. For the averaging window the
        // message gives the start, 10:20:30, and then the end, 10:20:00, while the popup names the
        // end first.
        QString text;
    } rows[] = {
        {QtCriticalMsg, "StopAndGoTracker", "Can't open file '/survey/day1/points.csv' for reading", Popup::Detailed,
         process, "Can't open file \"points.csv\"."},
        {QtCriticalMsg, "ConversionTracker", "Can't open file '/survey/day1/points_corrected.csv' for writing",
         Popup::Detailed, "Can't create CSV", "CSV with corrected points can't be created. Check write permissions."},
        {QtCriticalMsg, "StopAndGoTracker", "Couldn't convert point timestamps", Popup::Detailed, process,
         "Point timestamps can't be converted. Make sure that you are using CSV from Vexal Trove."},
        {QtCriticalMsg, "StopAndGoTracker",
         "Couldn't convert '10:20' to GPST: the averaging end of point 4 (\"P 4\") is not a time written as "
         "YYYY-MM-DD hh:mm:ss UTC+hh:mm (as 2025-01-01 10:20:30 UTC+03:00)",
         Popup::Detailed, process,
         "The averaging end \"10:20\" of point 4 (\"P 4\") is not a time. Write it as YYYY-MM-DD hh:mm:ss "
         "UTC+hh:mm, as in 2025-01-01 10:20:30 UTC+03:00."},
        {QtCriticalMsg, "StopAndGoTracker",
         "The averaging window of point 2 ends before it starts: '2025-01-01 10:20:30 UTC+03:00' to "
         "'2025-01-01 10:20:00 UTC+03:00'",
         Popup::Detailed, process,
         "The averaging window of point 2 ends (2025-01-01 10:20:00 UTC+03:00) before it starts (2025-01-01 10:20:30 "
         "UTC+03:00). Correct the point's times in the CSV."},
        {QtCriticalMsg, "StopAndGoTracker",
         "Couldn't find collection start/end or antenna height columns (missing \"Averaging end\")", Popup::Detailed,
         process,
         "The CSV has no column \"Averaging end\". Stop & Go needs the columns \"Averaging start\", \"Averaging "
         "end\" and \"Antenna height\" of a Vexal Trove project."},
        {QtCriticalMsg, "StopAndGoTracker", "The collected points file is empty", Popup::Detailed, process,
         "CSV from Vexal Trove is empty."},
        {QtCriticalMsg, "StopAndGoTracker", "Couldn't read '/survey/day1/points.csv', or the file is empty",
         Popup::Detailed, process, "Couldn't read the file \"points.csv\", or it might be empty."},
        {QtCriticalMsg, "GeotaggingTracker", "Events and images number mismatch: 12,10", Popup::Detailed, process,
         "There are more points than images: 12 points and 10 images."},
        {QtCriticalMsg, "GeotaggingTracker", "Events and images number mismatch: 10,10", Popup::Detailed, process,
         "There are more images than points: 10 points and 10 images."},
        {QtCriticalMsg, "GeotaggingTracker", "Events and images number mismatch: ,10", Popup::Internal, "", ""},
        {QtCriticalMsg, "ConversionTracker", "Invalid log duration settings", Popup::Detailed, "Couldn't convert",
         "Make sure that the log duration settings are set correctly"},
        {QtCriticalMsg, "GeotaggingTracker", "No file or directory found: /flight/timestamps.MRK", Popup::Detailed,
         process, "Timestamps file was not found. Try to upload file again"},
        {QtCriticalMsg, "GeotaggingTracker", "No images found in directory /flight/photos", Popup::Detailed, process,
         "Images were not found. Try to upload them again"},
        {QtCriticalMsg, "PostProcessingTracker", "No such file: /survey/day1/base.obs", Popup::Detailed, process,
         "File \"base.obs\" was not found. Try to upload the file again."},
        {QtCriticalMsg, "ConversionTracker", "No such file: /survey/day1/base.obs", Popup::Detailed,
         "Couldn't convert", "File \"base.obs\" was not found. Try to upload the file again."},
        // The first key decides: "no obs data" would fit but is not tried.
        {QtCriticalMsg, "PostProcessingTracker", "No such file /survey/day1/base.obs (no obs data)", Popup::Internal,
         "", ""},
        {QtCriticalMsg, "PostProcessingTracker", inputFiles(roverPresent, baseMissing, navMissing), Popup::Detailed,
         process, "Files \"base.obs\", \"brdc0010.24n\" were not found. Try to upload files again."},
        {QtCriticalMsg, "PostProcessingTracker", inputFiles(roverPresent, baseMissing, roverPresent), Popup::Detailed,
         process, "File \"base.obs\" was not found. Try to upload the file again."},
        {QtCriticalMsg, "PostProcessingTracker", inputFiles(roverPresent, roverPresent, roverPresent), Popup::Internal,
         "", ""},
        {QtCriticalMsg, "PostProcessingTracker", inputLists(baseMissing, {roverPresent, navMissing}, {roverPresent}),
         Popup::Detailed, process, "Files \"base.obs\", \"brdc0010.24n\" were not found. Try to upload files again."},
        {QtCriticalMsg, "PostProcessingTracker", inputLists(roverPresent, {roverPresent}, {navMissing}),
         Popup::Detailed, process, "File \"brdc0010.24n\" was not found. Try to upload the file again."},
        {QtCriticalMsg, "PostProcessingTracker", inputLists(roverPresent, {roverPresent, roverPresent}, {roverPresent}),
         Popup::Internal, "", ""},
        {QtCriticalMsg, "PostProcessingTracker", inputLists("", {""}, {""}), Popup::Internal, "", ""},
        {QtCriticalMsg, "StopAndGoTracker", "The collected points file has no records", Popup::Detailed, process,
         "CSV from Vexal Trove has no data."},
        {QtCriticalMsg, "ConversionTracker", "convrnx() failed: no output files present", Popup::Detailed,
         "Couldn't convert", "Make sure that the log duration settings are set correctly and the file is not empty"},
        {QtCriticalMsg, "ConversionTracker", "convrnx() failed: file open error: /survey/out/rover.24o",
         Popup::Detailed, "Couldn't convert",
         "Couldn't save results to \"/survey/out\". Make sure there is enough free space or check write permissions."},
        {QtCriticalMsg, "PostProcessingTracker", "postpos() failed: no obs data, no nav data", Popup::Detailed, process,
         "Navigation file has no data."},
        {QtCriticalMsg, "PostProcessingTracker", "postpos() failed: no obs data", Popup::Detailed, process,
         "Base or rover file has no observation data."},
        {QtCriticalMsg, "PostProcessingTracker", "no position in rinex header", Popup::Detailed, process,
         "Base position is not found in RINEX header."},
        {QtCriticalMsg, "PostProcessingTracker", "postpos() failed: error : open output file /survey/out/sol.pos",
         Popup::Detailed, process,
         "Couldn't save results to \"/survey/out\". Make sure there is enough free space or check write permissions."},
        {QtFatalMsg, "PostProcessingTracker", "station pos computation error", Popup::Detailed, process,
         "Couldn't average the base position. Make sure the base file is not empty."},
        {QtCriticalMsg, "LogsExporter", "Failed to export logs: logs base director path is empty", Popup::Internal, "",
         ""},
        // Start-up: the service settings file and the launch's log folder.
        {QtCriticalMsg, "ProcessingManagerFactory",
         "Failed to parse /opt/vexal/spawnery.json: it is not valid JSON (illegal value at character 1). Further "
         "work is impossible, aborting",
         Popup::Detailed, "Vexal Studio can't run jobs",
         "The service settings file \"/opt/vexal/spawnery.json\" can't be used: it is not valid JSON (illegal value "
         "at character 1). Reinstall Vexal Studio to restore it."},
        {QtCriticalMsg, "Startup",
         "Logs can't be written in '/home/s/.local/share/Vexal/Vexal Studio/logs': '/home/s/.local/share/Vexal' is "
         "not writable",
         Popup::Detailed, "Logs can't be saved",
         "Vexal Studio can't save its logs in \"/home/s/.local/share/Vexal/Vexal Studio/logs\": "
         "'/home/s/.local/share/Vexal' is not writable. Jobs still run, but no technical report can be made of this "
         "session. Make the folder writable, then start Vexal Studio again."},
        {QtWarningMsg, "PostProcessingTracker", "No such file: /survey/day1/base.obs", Popup::None, "", ""},
        {QtInfoMsg, "GeotaggingTracker", "Events and images number mismatch: 12,10", Popup::None, "", ""},
    };
    for (const Row& row : rows) {
        // A new handler for each row, so title and text start out empty and nothing of the row
        // before can make an expectation come true.
        core::QmlMessageHandler handler;
        QSignalSpy handled(&handler, &core::QmlMessageHandler::handled);
        QSignalSpy unhandled(&handler, &core::QmlMessageHandler::unhandled);
        // The time is not set; none of the expectations depends on it.
        core::LogMessage message;
        message.type = row.type;
        message.category = row.category;
        message.message = row.message;
        // Called by name through the meta-object, with the handler in this thread, so the call is
        // direct and the signals have been counted when it returns. It gives false if there is no
        // invokable method of that name taking a LogMessage, hence the ASSERT.
        ASSERT_TRUE(QMetaObject::invokeMethod(&handler, "messageHandled", Q_ARG(core::LogMessage, message)));

        // handled stands for the popup with a title and text, unhandled for the internal one.
        const Popup popup = handled.count() == 1   ? Popup::Detailed
                            : unhandled.count() == 1 ? Popup::Internal
                                                     : Popup::None;
        // Checked beside the outcome because that looks at handled first: a handler emitting both
        // signals would pass as detailed, but here the sum would be 2. A signal sent twice is
        // caught in the same way.
        EXPECT_EQ(handled.count() + unhandled.count(), row.popup == Popup::None ? 0 : 1) << row.message.toStdString();
        EXPECT_STREQ(name(popup), name(row.popup)) << row.message.toStdString();
        // For the internal popup and for ignored messages both values must be empty.
        EXPECT_EQ(handler.title(), row.title) << row.message.toStdString();
        EXPECT_EQ(handler.text(), row.text) << row.message.toStdString();
    }
}

// The failure texts as the services and the desktop program write them
// (corvane's input and no-solution tests, phototack's tagger, the service
// start in the processing manager), logged by the trackers: each reaches the
// user as a sentence that names the file and the cause.
TEST(QmlMessageHandler, ServiceFailureTexts) {
    // Spliced into the messages, where the popups show just the last part, "nw2_3240.07o". The
    // folder is left out for an input file, but kept where the folder itself is the trouble, as
    // with "/survey/out" or a path containing a percent sign.
    const QString rover = "/survey/day1/nw2_3240.07o";
    // The shared beginning of the engine's messages about a run without a result. What follows it
    // selects the advice: time not covered, systems not observed, elevation mask, or SNR mask. A
    // reason without advice of its own, "no epoch could be solved", is put after "No position
    // could be computed:" as it stands.
    const QString noSolution = "postpos() failed: error : no solution: ";
    const QString process = "Couldn't process";
    // Several rows differ in one detail that must change the sentence. RINEX type 'N' is
    // recognised as a navigation file and gets advice on where to choose it, while type 'M' is
    // just quoted. Photo counts change the grammar: "skipped 2 of 2" gives "None of the 2 photos",
    // "skipped 1 of 1" gives "The photo"; an unreadable time in 1 of 3 asks to replace "that
    // photo", in 2 of 3 "those photos".
    const struct Row {
        // Sets the expected title through popupTitleFor, so the table has no column for it. The
        // start-up failures of the services come from two categories and share one text.
        QString category;
        // As logged, including the quotes around the geotagging texts and the detail lines after a
        // newline. Neither may appear in the popup: the row about p3.jpg and its EXIF block yields
        // a sentence about the photo alone. Numbers are carried over as written, such as 10107.2
        // km, but of the base position only latitude and longitude are kept and the height is
        // dropped.
        QString message;
        // An option with a known name is shown in words: postProcOpts.elevationMask becomes
        // "Elevation mask". The unknown postProcOpts.somethingNew has no such words, so its row
        // expects the internal popup, although the message has the same form.
        QString text;  // empty: the internal error popup
    } rows[] = {
        {"PostProcessingTracker", "no observation data in '" + rover + "': the file is empty",
         "The file \"nw2_3240.07o\" is empty: it holds no observations. Choose the receiver's RINEX observation file."},
        {"PostProcessingTracker", "no observation data in '" + rover + "': it is not a RINEX observation file",
         "The file \"nw2_3240.07o\" is not a RINEX observation file. Choose the receiver's RINEX observation file "
         "(such as .obs or .24o)."},
        {"PostProcessingTracker",
         "no observation data in '" + rover + "': it is a RINEX file of type 'N', not an observation file",
         "The file \"nw2_3240.07o\" is a RINEX navigation file, not an observation file. Choose it as the navigation "
         "file, and the receiver's observation file as rover or base."},
        {"PostProcessingTracker",
         "no observation data in '" + rover + "': it is a RINEX file of type 'M', not an observation file",
         "The file \"nw2_3240.07o\" is a RINEX file of type \"M\", not an observation file. Choose the receiver's "
         "RINEX observation file."},
        {"PostProcessingTracker", "postpos() failed: error : no observation data in " + rover,
         "The file \"nw2_3240.07o\" holds no readable observations: it may be damaged or cut short. Check the file or "
         "export it from the receiver again."},
        {"PostProcessingTracker", "'" + rover + "' is a directory",
         "\"nw2_3240.07o\" is a folder, not a file. Choose a file in it instead."},
        {"PostProcessingTracker", "'/dev/zero' is not a regular file",
         "\"zero\" is not a regular file (it is a device or a pipe). Choose a file saved on disk."},
        {"PostProcessingTracker",
         noSolution + "no broadcast ephemeris of the observed satellites covers the observation time (navigation "
                      "files of another day, or of other systems?)",
         "No position could be computed: the navigation file does not cover the time of the observations (it is of "
         "another day, or of other satellite systems). Choose the navigation file of the same day."},
        {"PostProcessingTracker",
         noSolution + "the rover observations hold no satellite of the selected navigation systems (Galileo)",
         "No position could be computed: the rover file holds no satellite of the selected systems (Galileo). Select "
         "the systems the receiver tracked in the settings."},
        {"PostProcessingTracker", noSolution + "the elevation mask of 89.5 degrees leaves no satellite",
         "No position could be computed: the elevation mask of 89.5° leaves no satellite. Lower the elevation mask in "
         "the settings."},
        {"PostProcessingTracker",
         noSolution + "the SNR mask leaves no signal: every satellite above the elevation mask is weaker than it",
         "No position could be computed: every signal is weaker than the SNR mask. Lower the SNR mask in the "
         "settings."},
        {"PostProcessingTracker", noSolution + "no epoch could be solved",
         "No position could be computed: no epoch could be solved."},
        {"PostProcessingTracker", "Invalid option postProcOpts.elevationMask: 95 (must be 0 to 90 degrees)",
         "Elevation mask is not valid: 95 (must be 0 to 90 degrees). Correct it and run again."},
        {"PostProcessingTracker", "Invalid option roverSettings.posMode: none (expected single, kinematic or static)",
         "Positioning mode is not valid: none (expected single, kinematic or static). Correct it and run again."},
        {"PostProcessingTracker", "Invalid option postProcOpts.somethingNew: 1 (unknown)", ""},
        {"PostProcessingTracker", "Failed to move results to output directory",
         "The results couldn't be saved to the results folder. Make sure the folder is writable and there is enough "
         "free space, then run again."},
        {"PostProcessingTracker",
         "Input file paths must not contain '%' (the engine would expand it): '/survey/100%/nw2_3240.07o'",
         "The path \"/survey/100%/nw2_3240.07o\" contains \"%\", which can't be used in the name of an input file or "
         "its folders. Rename the file or folder and choose it again."},
        {"PostProcessingTracker",
         "MRK processing failed: There are 12 time marks and 10 solutions (EventsAndSolutionsMismatch)",
         "The time marks file couldn't be used: There are 12 time marks and 10 solutions."},
        {"PostProcessingTracker",
         "Base position too far from the base file: the given position is 10107.2 km from the single-point position "
         "of the base file's own observations (51.079437, -114.132862, 1118.9 m); check the base coordinates and "
         "their kind",
         "The base position is 10107.2 km from where the base file's own observations put the base (latitude "
         "51.079437°, longitude -114.132862°). Check the base coordinates and the kind chosen for them, or use the "
         "RINEX header position."},
        // Relative jobs without base observations of the rover's time,
        // refused by corvane before the run or after it.
        {"PostProcessingTracker",
         "No base observation file: a kinematic or static job needs the base station's observations recorded at the "
         "same time as the rover's; give the base file, or process in single mode",
         "A kinematic or static job needs the base station's observation file, recorded at the same time as the "
         "rover's. Choose the base file, or switch off the use of base observations in the settings."},
        {"PostProcessingTracker",
         "The base observations share no time with the rover's: rover 2007-11-20 18:49:02 - 19:19:10, base "
         "2008-01-20 20:10:20 - 21:26:55; choose the base file recorded at the same time as the rover's",
         "The base file shares no time with the rover file: the rover observed 2007-11-20 18:49:02 - 19:19:10, the "
         "base 2008-01-20 20:10:20 - 21:26:55. Choose the base file recorded at the same time as the rover's."},
        {"PostProcessingTracker",
         "The base observations share no time with the rover's within the log duration (2007-11-20 19:00:00 - "
         "19:10:00): rover 2007-11-20 18:49:02 - 19:19:10, base 2007-11-20 19:15:00 - 19:30:00; choose the base "
         "file recorded at the same time as the rover's",
         "The base file shares no time with the rover file within the log duration 2007-11-20 19:00:00 - 19:10:00: "
         "the rover observed 2007-11-20 18:49:02 - 19:19:10, the base 2007-11-20 19:15:00 - 19:30:00. Change the log "
         "duration in the settings, or choose the base file recorded at the same time as the rover's."},
        {"PostProcessingTracker",
         "No epoch got a relative solution: rover and base observe no satellite in common; the result would hold "
         "single-point positions only",
         "The rover and base files have no satellites in common, so no fixed or float position could be computed. "
         "Make sure both receivers tracked the systems selected in the settings at the same time."},
        {"PostProcessingTracker",
         "No epoch got a relative solution: the base is 7555.3 km from the rover, too far for relative positioning "
         "with broadcast ionosphere and troposphere corrections; the result would hold single-point positions only",
         "The base is 7555.3 km from the rover: too far for kinematic or static processing. Choose the file of a "
         "base station near the rover."},
        {"PostProcessingTracker",
         "No epoch got a relative solution: every epoch was solved as a single point; the result would hold "
         "single-point positions only",
         "No fixed or float position could be computed (every epoch was solved as a single point), so the result "
         "would hold single-point positions only. Check the base file and the base position."},
        // The geotagging tracker logs its text quoted.
        {"GeotaggingTracker", "\"ImageTaggingFailed: Couldn't tag any images, skipped 2 of 2\"",
         "None of the 2 photos could be tagged. Make sure the folder holds the flight's JPEG photos and that they can "
         "be written to."},
        {"GeotaggingTracker",
         "\"ImageTaggingFailed: Couldn't tag any images, skipped 1 of 1\nskipped p3.jpg: its EXIF block has no room "
         "for the GPS fields (64 kB limit)\"",
         "The photo could not be tagged. Make sure it is one of the flight's JPEG photos and that it can be written "
         "to."},
        {"GeotaggingTracker",
         "\"ImageTaggingFailed: Couldn't tag any images, no readable capture time in 1 of 3\nno capture time in "
         "p3.jpg: the JPEG is truncated\"",
         "No photo was tagged: the capture time of 1 of the 3 photos can't be read, and the photos are paired with "
         "the events by their capture times. Replace or remove that photo, then run again."},
        {"GeotaggingTracker", "\"ImageTaggingFailed: Couldn't tag any images, no readable capture time in 2 of 3\"",
         "No photo was tagged: the capture times of 2 of the 3 photos can't be read, and the photos are paired with "
         "the events by their capture times. Replace or remove those photos, then run again."},
        {"GeotaggingTracker", "\"No file or directory found: '/flight/events.pos' does not exist\"",
         "File \"events.pos\" was not found. Try to upload the file again."},
        {"GeotaggingTracker", "\"No file or directory found: '/flight/photos.jpg' is not a directory\"",
         "\"photos.jpg\" is not a folder. Choose a folder."},
        {"GeotaggingTracker", "\"Image copy failed: /flight/photos/DJI_0001.JPG,/flight/tagged\"",
         "Couldn't copy the photo \"DJI_0001.JPG\" to \"/flight/tagged\". Make sure the folder is writable and there "
         "is enough free space."},
        {"ConversionTracker", "Couldn't start the conversion service",
         "The conversion service couldn't be started: it is not installed with Vexal Studio, or it stopped at "
         "start-up. Convert the log to RINEX with the receiver's own tool and choose the RINEX file."},
        {"PostProcessingTracker", "Couldn't start the post-processing service",
         "The post-processing service couldn't be started: its program is missing beside Vexal Studio, or it "
         "stopped at start-up. Reinstall Vexal Studio and try again."},
        // corvane's checks of the result folder before the job.
        {"PostProcessingTracker", "Result directory must be an absolute path: 'results'",
         "Couldn't save results to \"results\": the folder must be given as a full path. Choose another results "
         "folder or file name in the settings."},
        {"PostProcessingTracker", "Result directory is not writable: '/survey/out' (Permission denied)",
         "Couldn't save results to \"/survey/out\": the folder is not writable. Choose another results folder or "
         "file name in the settings."},
        {"PostProcessingTracker", "Result directory cannot be created: '/survey/notes.txt' is not a directory",
         "Couldn't save results to \"/survey/notes.txt\": a file of that name is in the way of the folder. Choose "
         "another results folder or file name in the settings."},
        {"PostProcessingTracker", "Result directory cannot be created in '/survey' (Read-only file system)",
         "Couldn't save results to \"/survey\": the folder can't be created there. Choose another results folder "
         "or file name in the settings."},
        {"PostProcessingTracker", "Result path is too long (at most 4095 bytes): '/survey/x'",
         "Couldn't save results to \"/survey/x\": the name is too long for the file system. Choose another results "
         "folder or file name in the settings."},
        {"PostProcessingTracker", "Result file name must be a plain file name without directories: '../x'",
         "Couldn't save results to \"../x\": the result file name must not contain folders. Choose another results "
         "folder or file name in the settings."},
        // The window's own check before a job starts.
        {"qml", "Results folder '/survey/out' can't be written: permission denied",
         "Couldn't save results to \"/survey/out\": permission denied. Choose another results folder in the "
         "settings, or make this one writable."},
        // The service factory that never came up: at start-up and at every
        // job asked for afterwards.
        {"SpawneryLoader",
         "Spawnery process has not announced its address within 30 s of its start: it is stopped",
         "Vexal Studio couldn't start its processing services, so no job can run. Close Vexal Studio and start it "
         "again; if this happens again, reinstall Vexal Studio."},
        {"SpawneryLoader", "Spawnery process has failed to start: timeout",
         "Vexal Studio couldn't start its processing services, so no job can run. Close Vexal Studio and start it "
         "again; if this happens again, reinstall Vexal Studio."},
        {"ProcessingManager", "Spawnery has failed to load",
         "Vexal Studio couldn't start its processing services, so no job can run. Close Vexal Studio and start it "
         "again; if this happens again, reinstall Vexal Studio."},
        {"ProcessingManager", "Can't start the post-processing: Spawnery is not loaded",
         "Vexal Studio couldn't start its processing services, so no job can run. Close Vexal Studio and start it "
         "again; if this happens again, reinstall Vexal Studio."},
        {"StopAndGoTracker", "Stop & Go failed: std::bad_alloc", ""},
    };
    for (const Row& row : rows) {
        core::LogMessage message;
        // The same type for the whole table, since this test is about the wording; the effect of
        // the type is covered by the rule table above.
        message.type = QtCriticalMsg;
        message.category = row.category;
        message.message = row.message;
        // A static function that returns title and text together, so neither a handler nor signal
        // spies are needed. An empty text means that no rule fitted.
        const core::PopupMessage popup = core::QmlMessageHandler::popupMessageFor(message);
        EXPECT_EQ(popup.text, row.text) << row.message.toStdString();
        // Where a text is expected, the title must be the usual one of the category, so a rule in
        // this table can't bring its own. Without a text the title has to be empty too; a heading
        // alone would make an empty popup look like a detailed one.
        EXPECT_EQ(popup.title, row.text.isEmpty() ? QString() : core::QmlMessageHandler::popupTitleFor(row.category))
            << row.message.toStdString();
    }
}

// A job's failure as the window shows it under the start button: the
// popup's text where a rule fits, else the service's text without the
// engine's function names; the lines after the first as they came.
TEST(QmlMessageHandler, FailuresInPlainWords) {
    // A pair of texts without a category: plainText is given the failure alone, so the result
    // can't depend on which service reported it.
    struct Row {
        // The text as the job returned it, with the engine's function name in front where the
        // failure came from the engine.
        QString service;
        // Where no rule fits, what the engine puts in front is removed and the first letter is
        // made a capital: "postpos() failed: error : cannot open the frobnicator" loses "postpos()
        // failed: " and "error : " and is shown as "Cannot open the frobnicator".
        QString shown;
    };
    // Two texts that fit a rule, two that fit none but begin with a function name, and one that
    // has to come through unchanged.
    const Row rows[] = {
        {"postpos() failed: error : no solution: no broadcast ephemeris of the observed satellites covers the "
         "observation time",
         "No position could be computed: the navigation file does not cover the time of the observations (it is of "
         "another day, or of other satellite systems). Choose the navigation file of the same day."},
        {"Invalid option baseSettings.receiverPos: {0, 0, 0} (an ECEF position on the earth, 6300 to 6500 km from its "
         "centre)",
         "Base position is not valid: {0, 0, 0} (an ECEF position on the earth, 6300 to 6500 km from its centre). "
         "Correct it and run again."},
        {"postpos() failed: error : cannot open the frobnicator", "Cannot open the frobnicator"},
        {"convrnx() failed: something odd", "Something odd"},
        {"A reason of its own", "A reason of its own"},
    };
    for (const Row& row : rows) {
        // Adds the service's text to any failure reported inside the loop body, which would
        // otherwise not tell the row.
        SCOPED_TRACE(row.service.toStdString());
        EXPECT_EQ(core::QmlMessageHandler::plainText(row.service), row.shown);
    }
    core::QmlUtils utils;
    // The first line goes through the rules and the two lines about a.jpg and b.jpg are appended
    // untouched, separated by newlines. This differs from the popup, which leaves such detail
    // lines out.
    EXPECT_EQ(utils.failureInWords("Couldn't tag any images, skipped 2 of 2\nskipped a.jpg: one\nskipped b.jpg: two"),
              "None of the 2 photos could be tagged. Make sure the folder holds the flight's JPEG photos and that they "
              "can be written to.\nskipped a.jpg: one\nskipped b.jpg: two");
}

TEST(QmlMessageHandler, ListensToTheLogAndToQml) {
    // Constructing the handler is all it takes to receive log messages: the test connects nothing
    // itself. The spies are attached before the first message, so their counts start from zero.
    core::QmlMessageHandler handler;
    QSignalSpy handled(&handler, &core::QmlMessageHandler::handled);
    QSignalSpy unhandled(&handler, &core::QmlMessageHandler::unhandled);
    qCCritical(postProcessingTrackerLogs).noquote() << "No such file: /survey/day1/base.obs";
    // Read right after the logging call, so the message must have been delivered by the time that
    // call returned.
    EXPECT_EQ(handled.count(), 1);
    EXPECT_EQ(handler.title(), "Couldn't process");
    qCCritical(postProcessingTrackerLogs) << "Something nobody expected";
    // A critical message without a rule emits unhandled and leaves the count of handled at 1.
    EXPECT_EQ(unhandled.count(), 1);
    EXPECT_EQ(handled.count(), 1);
    // The title of the message before is cleared and not kept, so the values describe the latest
    // critical message even when no rule fitted it.
    EXPECT_EQ(handler.title(), "") << "the values of the last critical message stay";

    // Writes from QML notify only a change.
    handler.setTitle("Couldn't process");
    // The same value again must stay silent. A setter that always notified would push the count
    // below past 2, and a binding in QML writing the value back could go round in a loop.
    handler.setTitle("Couldn't process");
    handler.setText("");
    // The count was 1 after the log messages. The first setTitle changes an empty title and adds
    // one; the second repeats it, and setText("") meets a text that is already empty, so neither
    // adds anything. The setters thus notify through the same signal that announces a detailed
    // popup.
    EXPECT_EQ(handled.count(), 2);
}
