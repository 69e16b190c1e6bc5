// The antenna calibration file: ANTEX versions, the choice between the
// bundled and a downloaded file, and its update from a site on 127.0.0.1.

#include "desktop_test_support.h"
#include "local_http_server.h"
#include "resources/antex_file.h"
#include "resources/runtime_resources.h"
#include "services/results/station_helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>

#include <cstdlib>
#include <map>

using desktop_testing::LogRecorder;

TEST(AntexFile, VersionOfAName) {
    struct Row {
        QString name;
        // Zero stands for a name without a usable version. "igs05_1627_I05.atx" gives 0 although
        // 1627 is in it, while "igs05_1627.atx" gives 1627.
        unsigned version;
    } rows[] = {
        {"igs20_2290.atx", 2290},
        {"abc_12.atx", 0},                // fewer than five characters before the underscore
        {"/data/abc_12.atx", 12},         // the separator counts as one of the five
        {"igs14_2100.ATX", 0},            // the suffix is case-sensitive
        {"igs14_2100", 0},
        {"igs05_1627_I05.atx", 0},
        {"igs05_1627.atx", 1627},
        {"a1234_100.atx", 100},
        {"ngs14_99999999999.atx", 0},     // beyond an unsigned number
    };
    for (const Row& row : rows) EXPECT_EQ(core::antexVersion(row.name), row.version) << row.name.toStdString();
}

TEST(AntexFile, ChoiceBetweenBundledAndDownloaded) {
    struct Row {
        const char* what;
        // Names of the files put into the two folders before the AntexFile is built.
        std::vector<std::string> bundled, downloaded;
        std::string chosen;  // "bundle/..." or "download/..."; empty: not ready
        // Expected texts, complete and in order; an empty list means that nothing may be logged at
        // that level.
        std::vector<const char*> warnings;
        std::vector<const char*> criticals;
    } rows[] = {
        {"numbers compare as numbers", {"a1234_100.atx", "b1234_99.atx"}, {}, "bundle/a1234_100.atx",
         {"More than one atx file was found in bundle directory"}, {}},
        {"a newer download wins", {"igs14_2100.atx"}, {"igs20_2290.atx"}, "download/igs20_2290.atx", {}, {}},
        {"an equal version keeps the bundled file", {"igs20_2290.atx"}, {"igs20_2290.atx"},
         "bundle/igs20_2290.atx", {}, {}},
        {"an older download is ignored", {"igs20_2290.atx"}, {"igs14_2100.atx"}, "bundle/igs20_2290.atx", {}, {}},
        {"a download alone is enough", {}, {"igs20_2290.atx"}, "download/igs20_2290.atx", {},
         {"Couldn't find atx resource file in <bundle>"}},
        {"nothing at all", {}, {}, "", {}, {"Couldn't find atx resource file in <bundle>"}},
        {"other files do not count", {"igs20_2290.atx.gz", "notes.txt"}, {}, "", {},
         {"Couldn't find atx resource file in <bundle>"}},
    };
    // Each row gets its own temporary folder, so no file of one row can take part in the choice of
    // the next.
    for (const Row& row : rows) {
        vexal::testing::TempDir dir;
        const QString bundle = QString::fromStdString(dir.file("bundle"));
        const QString download = QString::fromStdString(dir.file("download"));
        // The bundle folder exists even when the row puts nothing in it, so "Couldn't find atx
        // resource file" is tested on an empty folder, not on a missing one.
        QDir().mkpath(bundle);
        // The content "x" is no antenna data, and the file is still expected to be ready: at this
        // point the choice goes by the names alone.
        for (const auto& name : row.bundled) desktop_testing::writeFile(dir.file("bundle/" + name), "x");
        for (const auto& name : row.downloaded) desktop_testing::writeFile(dir.file("download/" + name), "x");

        // The recorder has to exist before the AntexFile, because the messages compared below come
        // from its construction.
        LogRecorder recorder;
        core::AntexFile antex(bundle, download);
        EXPECT_EQ(antex.isReady(), !row.chosen.empty()) << row.what;
        if (!row.chosen.empty()) {
            EXPECT_EQ(antex.path().toStdString(), dir.file(row.chosen)) << row.what;
        }
        // Whole lists are compared, so an unexpected extra message fails the row just as a missing
        // one does.
        QStringList warnings, criticals;
        for (const char* text : row.warnings) warnings << text;
        // The real folder differs for each row, so the table holds "<bundle>" and the path is
        // filled in here.
        for (const char* text : row.criticals) criticals << QString(text).replace("<bundle>", bundle);
        EXPECT_EQ(recorder.texts(QtWarningMsg, "AntexFile"), warnings) << row.what;
        EXPECT_EQ(recorder.texts(QtCriticalMsg, "AntexFile"), criticals) << row.what;
    }
    // The download folder is made when missing.
    vexal::testing::TempDir dir;
    // Neither "a" nor "a/b" exists yet, so this also covers the making of parent folders. The
    // bundle folder "none" is missing and must not prevent it.
    core::AntexFile antex(QString::fromStdString(dir.file("none")), QString::fromStdString(dir.file("a/b/resources")));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir.file("a/b/resources"))).isDir());
}

namespace {

// The texts that end an update check of the antenna file.
bool endsTheCheck(const QString& text) {
    // These are compared as beginnings because several of the messages go on with a path or an
    // error text. "Checking for updates..." is left out since it opens a check. A new closing
    // message of AntexFile has to be added here, or the wait below runs to its time limit and
    // returns an empty text.
    for (const char* end : {"Path has been changed to: ", "ATX file is up-to-date", "Couldn't find remote version",
                            "An error occurred when", "The downloaded file holds no antenna calibration",
                            "Couldn't move file from", "No antenna-calibration site is set"})
        if (text.startsWith(QLatin1String(end))) return true;
    return false;
}

// The last message of the antenna file's check, once it ended; empty after
// 10 s.
QString waitForTheCheck(const LogRecorder& recorder) {
    QString last;
    desktop_testing::waitUntil([&] {
        // All recorded messages are read again at each attempt, without stopping at the first
        // match, so the latest closing message is the one kept. The recorder must therefore be
        // older than the AntexFile whose check it follows.
        for (const core::LogMessage& message : recorder.messages())
            if (message.category == "AntexFile" && endsTheCheck(message.message)) last = message.message;
        return !last.isEmpty();
    });
    // On a timeout this is empty, which fails the callers' comparisons, as they all expect some
    // text.
    return last;
}

// The name stands twice in the line, as link target and as link text, like in a server's folder
// listing. The line break at the end matters: one row below trims it off to put a second name on
// the same line.
QByteArray listingLine(const QString& name) {
    return QStringLiteral("<a href=\"%1\">%1</a>  12-Mar-2024 09:14  15M\n").arg(name).toUtf8();
}

}  // namespace

TEST(AntexUpdate, PagesAndFilesOfTheSite) {
    VEXAL_DATA_FILE(antexData, "precise/antex/orekit_igs20-small.atx");
    const QByteArray antexBytes = QByteArray::fromStdString(vexal::testing::read_file(antexData));
    // Confirms that the sample really holds antennas. Otherwise the rows that expect a successful
    // download would fail for a reason that has nothing to do with the update.
    ASSERT_FALSE(daravowrapper::readAntennaTypes(antexData).empty());
    // The site handed to AntexFile is only the server's address; the requests compared below show
    // that this path is added to it.
    const QString page = QStringLiteral("/pub/station/general");

    struct Row {
        const char* what;
        QByteArray listing;
        // A name that is listed but has no entry here gets no response set on the server, which is
        // how the row of the missing file works.
        std::map<QString, QByteArray> files;  // served under the page's folder
        int pageStatus = 200;
        bool refused = false;
        bool noSite = false;
        // The bundled file stays the answer unless a row says otherwise, so every failing update
        // must leave the path as it was.
        const char* chosen = "bundle/igs20_2290.atx";
        QStringList requests;   // after the page itself
        // Only the beginning is compared, as error texts and paths may follow.
        QString lastMessage;    // "<download>" stands for the download folder
    } rows[] = {
        {"two names on a line: the first counts; the highest version wins",
         "<html><pre>\n" + listingLine("igs20_2290.atx") + listingLine("igs20_2291.atx").trimmed() +
             " igs20_9999.atx\n" + listingLine("igs14_2100.atx") + "</pre></html>\n",
         {{"igs20_2291.atx", antexBytes}},
         200, false, false, "download/igs20_2291.atx", {page + "/igs20_2291.atx"},
         "Path has been changed to: <download>/igs20_2291.atx"},
        {"the current version is up to date", listingLine("igs20_2290.atx") + listingLine("igs14_2100.atx"), {},
         200, false, false, "bundle/igs20_2290.atx", {}, "ATX file is up-to-date"},
        {"a name that holds separators is no name", listingLine("x/../_9999.atx"), {}, 200, false, false,
         "bundle/igs20_2290.atx", {}, "Couldn't find remote version"},
        {"a page without names", "<html>Forbidden</html>\n", {}, 200, false, false, "bundle/igs20_2290.atx", {},
         "Couldn't find remote version"},
        {"an HTML page served under an ANTEX name is removed", listingLine("igs20_3000.atx"),
         {{"igs20_3000.atx", "<html><body>Please log in</body></html>\n"}}, 200, false, false,
         "bundle/igs20_2290.atx", {page + "/igs20_3000.atx"},
         "The downloaded file holds no antenna calibration, it is removed:"},
        {"a listed file that is missing", listingLine("igs20_2291.atx"), {}, 200, false, false,
         "bundle/igs20_2290.atx", {page + "/igs20_2291.atx"}, "An error occurred when downloading the new ATX file: "},
        {"a page that fails", "", {}, 500, false, false, "bundle/igs20_2290.atx", {},
         "An error occurred when checking for updates: "},
        {"a refused connection", "", {}, 200, true, false, "bundle/igs20_2290.atx", {},
         "An error occurred when checking for updates: "},
        {"no site set: nothing is fetched", listingLine("igs20_2291.atx"), {{"igs20_2291.atx", antexBytes}}, 200, false,
         true, "bundle/igs20_2290.atx", {}, "No antenna-calibration site is set: the antenna file is not checked for updates"},
    };
    // In the first row the names that count are 2290, 2291 and 2100. The 9999 stands second on its
    // line and is passed over, so 2291 wins, is newer than the bundled 2290 and is downloaded.
    for (const Row& row : rows) {
        // A new server for each row keeps its list of requests free of those from earlier rows.
        desktop_testing::LocalHttpServer server;
        desktop_testing::HttpResponse listing;
        listing.status = row.pageStatus;
        listing.body = row.listing;
        server.setResponse(page, listing);
        for (const auto& [name, content] : row.files) {
            desktop_testing::HttpResponse file;
            file.body = content;
            server.setResponse(page + "/" + name, file);
        }
        QString site = server.url(QString());
        // The local server still runs with its responses set, but the address now leads to a port
        // where nothing listens, so its request list must stay empty.
        if (row.refused) site = QStringLiteral("http://127.0.0.1:%1").arg(desktop_testing::LocalHttpServer::closedPort());
        if (row.noSite) site.clear();

        vexal::testing::TempDir dir;
        // Version 2290 is what the listings are measured against: 2291 and 3000 are newer, 2290 is
        // equal and 2100 older.
        desktop_testing::writeFile(dir.file("bundle/igs20_2290.atx"), "bundled");
        const QString download = QString::fromStdString(dir.file("download"));
        LogRecorder recorder;
        core::AntexFile antex(QString::fromStdString(dir.file("bundle")), download, site);
        // The path, the requests and the download folder are settled only when the check has
        // ended, so this wait must come before the comparisons below.
        const QString last = waitForTheCheck(recorder);
        EXPECT_TRUE(last.startsWith(QString(row.lastMessage).replace("<download>", download)))
            << row.what << ": " << last.toStdString();
        // Without a site the first information message is already the closing one; a check must
        // not be announced that does not take place.
        EXPECT_EQ(recorder.texts(QtInfoMsg, "AntexFile").value(0), row.noSite ? row.lastMessage : "Checking for updates...")
            << row.what;
        EXPECT_EQ(antex.path().toStdString(), dir.file(row.chosen)) << row.what;

        QStringList requests;
        if (!row.noSite && !row.refused) requests << page;
        requests << row.requests;
        // Order and number both count: the page is fetched once, then at most one file, and only
        // if its version is newer.
        EXPECT_EQ(server.requests(), requests) << row.what;
        // The download folder holds the new file only when it became the path.
        QStringList downloaded = QDir(download).entryList(QDir::Files | QDir::Hidden);
        // Hidden files are listed too, so a partial or rejected download left behind under a
        // dotted name would show up here.
        const QStringList expected =
            QString(row.chosen).startsWith("download/") ? QStringList{QFileInfo(row.chosen).fileName()} : QStringList();
        EXPECT_EQ(downloaded, expected) << row.what;
        // The saved file must equal the served bytes exactly, with no conversion on the way.
        if (!expected.isEmpty()) {
            EXPECT_EQ(vexal::testing::read_file(dir.file(row.chosen)), antexBytes.toStdString()) << row.what;
        }
    }
}

// The registry's antenna file follows a download: what jobs read from then
// on is the new file in <data>/Vexal/Vexal Studio/resources.
TEST(AntexUpdate, TheRegistryAnswersTheDownloadedFile) {
    VEXAL_DATA_FILE(antexData, "precise/antex/orekit_igs20-small.atx");
    const std::string antex = vexal::testing::read_file(antexData);
    desktop_testing::LocalHttpServer server;
    desktop_testing::HttpResponse listing, file;
    listing.body = listingLine("igs20_2290.atx") + listingLine("igs20_2291.atx");
    file.body = QByteArray::fromStdString(antex);
    server.setResponse("/pub/station/general", listing);
    server.setResponse("/pub/station/general/igs20_2291.atx", file);
    // The site has to be in the settings before the registry's antenna file starts its check. Here
    // the address ends with a slash, and the same page path must still be requested.
    QSettings().setValue("Updates/antexSiteUrl", server.url("/"));

    // No bundled file beside the test program: an earlier download serves.
    const QString downloads = core::antexDownloadDirPath();
    // XDG_DATA_HOME must be set when this runs, because a std::string cannot be built from the
    // null pointer that getenv returns otherwise.
    EXPECT_EQ(downloads.toStdString(), std::string(std::getenv("XDG_DATA_HOME")) + "/Vexal/Vexal Studio/resources");
    // Version 2290 makes the resource ready from the start and leaves the listed 2291 as the newer
    // one.
    desktop_testing::writeFile((downloads + "/igs20_2290.atx").toStdString(), antex);

    LogRecorder recorder;
    // The earlier download is answered at once, without waiting for the check to end.
    EXPECT_EQ(core::RuntimeResources::path(core::RuntimeResourceId::AntexFile), downloads + "/igs20_2290.atx");
    EXPECT_EQ(waitForTheCheck(recorder), "Path has been changed to: " + downloads + "/igs20_2291.atx");
    // The same id now gives another path, so code that keeps the first answer goes on reading the
    // old file.
    EXPECT_EQ(core::RuntimeResources::path(core::RuntimeResourceId::AntexFile), downloads + "/igs20_2291.atx");
}
