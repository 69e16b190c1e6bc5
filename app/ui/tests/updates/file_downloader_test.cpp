// The HTTP downloader against a server on 127.0.0.1: names taken from URLs,
// refused requests, server errors, aborts and files that refuse bytes.

#include "desktop_test_support.h"
#include "local_http_server.h"
#include "updates/impl/file_downloader_impl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

using desktop_testing::HttpResponse;
using desktop_testing::LocalHttpServer;

namespace {

namespace fs = std::filesystem;

// What one download reported.
struct Outcome {
    // Empty when the request was refused inside the call. A failure that comes later still leaves
    // a path here, although the file is gone by then.
    QString path;  // download()'s answer
    QStringList errors;
    // One entry per finished signal, so comparing with a list of one value checks both the result
    // and that the signal came exactly once.
    QList<bool> finished;
};

// Both spies are connected before download() is called, because a refusal emits its error inside
// that call. Such a refusal returns an empty path, so nothing is waited for, and its message is
// still collected. The signals are read through the base class core::FileDownloader.
Outcome runDownload(core::FileDownloader& downloader, const QUrl& url, const QString& destination) {
    QSignalSpy errors(&downloader, &core::FileDownloader::errorOccurred);
    QSignalSpy finished(&downloader, &core::FileDownloader::finished);
    Outcome outcome;
    outcome.path = downloader.download(url, destination);
    // Runs the event loop until the signal arrives. After ten seconds it gives up and the list
    // stays empty, which the callers see as a mismatch in `finished`.
    if (!outcome.path.isEmpty()) finished.wait(10000);
    for (const QList<QVariant>& error : errors) outcome.errors << error.at(0).toString();
    for (const QList<QVariant>& end : finished) outcome.finished << end.at(0).toBool();
    return outcome;
}

// Every file below `root`, as paths relative to it.
QStringList filesBelow(const std::string& root) {
    QStringList files;
    // Folders are walked but not listed, so a tree of empty folders counts as having no files.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files << QString::fromStdString(fs::relative(entry.path(), root).string());
    // The directory iterator promises no order, so the list is sorted to make comparisons stable.
    files.sort();
    return files;
}

HttpResponse ok(const QByteArray& body) {
    HttpResponse response;
    response.body = body;
    return response;
}

}  // namespace

TEST(FileDownloader, IntoAFolderTheUrlNamesTheFile) {
    LocalHttpServer server;
    server.setResponse("/notes.html", ok("<p>release notes</p>"));
    // The server is given the path in its encoded form, as the request carries it, while the file
    // on disk is expected under the decoded name with a blank.
    server.setResponse("/field%20notes.txt", ok("points"));
    HttpResponse moved;
    moved.status = 302;
    // An absolute address, built at run time because the server's own url() supplies it. The body
    // comes from /notes.html, yet the file must be called "latest".
    moved.location = server.url("/notes.html").toUtf8();
    server.setResponse("/latest", moved);

    struct Row {
        const char* what;
        QString target;
        // Files placed in the folder before the download. They must still hold "kept" afterwards.
        std::vector<std::string> existing;
        QString name;
        std::string content;
    } rows[] = {
        {"a free name", "/notes.html", {}, "notes.html", "<p>release notes</p>"},
        {"a taken name gets a number", "/notes.html", {"notes.html"}, "notes (1).html", "<p>release notes</p>"},
        {"the name is decoded", "/field%20notes.txt", {}, "field notes.txt", "points"},
        {"a redirect is followed, the name is the request's", "/latest", {}, "latest", "<p>release notes</p>"},
    };
    for (const Row& row : rows) {
        // A new folder for each row: with a shared one, the notes.html of the first row would
        // itself be a taken name and shift the numbers of later rows.
        vexal::testing::TempDir folder;
        for (const std::string& name : row.existing) desktop_testing::writeFile(folder.file(name), "kept");
        core::impl::FileDownloaderImpl downloader;
        const Outcome outcome = runDownload(downloader, QUrl(server.url(row.target)), QString::fromStdString(folder.path()));
        const std::string expectedPath = folder.file(row.name.toStdString());
        EXPECT_EQ(outcome.path.toStdString(), expectedPath) << row.what;
        EXPECT_EQ(outcome.finished, QList<bool>{true}) << row.what;
        EXPECT_EQ(outcome.errors, QStringList()) << row.what;
        EXPECT_EQ(vexal::testing::read_file(expectedPath), row.content) << row.what;
        for (const std::string& name : row.existing)
            EXPECT_EQ(vexal::testing::read_file(folder.file(name)), "kept") << row.what;
        EXPECT_FALSE(downloader.isRunning()) << row.what;
    }

    // A file path as destination is written there, replacing what was there.
    vexal::testing::TempDir folder;
    // The old text has 34 characters and the new page 20. If the file were overwritten without
    // being cut first, 14 old characters would remain at the end and the comparison below would
    // fail.
    desktop_testing::writeFile(folder.file("page"), "an older page that was much longer");
    core::impl::FileDownloaderImpl downloader;
    const Outcome outcome = runDownload(downloader, QUrl(server.url("/notes.html")), QString::fromStdString(folder.file("page")));
    EXPECT_EQ(outcome.path.toStdString(), folder.file("page"));
    EXPECT_EQ(vexal::testing::read_file(folder.file("page")), "<p>release notes</p>");
}

// The name is judged after decoding: "%2E%2E%2Fevil" becomes "../evil" and "a%2Fb" becomes "a/b",
// so an encoded slash is refused like a plain one. Targets that end in no usable name, such as "/"
// or "/docs/..", are refused the same way.
TEST(FileDownloader, NamesThatWouldLeaveTheFolderAreRefused) {
    LocalHttpServer server;
    for (const char* target : {"/%2E%2E%2Fevil", "/..%2F..%2Fx", "/a%2Fb", "/", "/docs/..", "/%2e%2e", "/."}) {
        vexal::testing::TempDir root;
        // The target is one level below the root that is searched later, so a file that climbed
        // out by one level would land in the root and be found.
        const std::string folder = root.file("downloads");
        fs::create_directories(folder);
        core::impl::FileDownloaderImpl downloader;
        const QUrl url(server.url(QString::fromLatin1(target)));
        const Outcome outcome = runDownload(downloader, url, QString::fromStdString(folder));
        EXPECT_EQ(outcome.path, QString()) << target;
        EXPECT_EQ(outcome.errors, QStringList{"Couldn't get a path to save " + url.toString()}) << target;
        EXPECT_TRUE(outcome.finished.isEmpty()) << target;
        EXPECT_EQ(filesBelow(root.path()), QStringList()) << target << ": nothing is written anywhere";
    }
    // One server is shared by every target, so an empty request list covers them all: the refusal
    // happens before the network is used.
    EXPECT_EQ(server.requests(), QStringList()) << "no request leaves";
}

TEST(FileDownloader, ASecondRequestWhileOneRunsIsRefused) {
    LocalHttpServer server;
    const QByteArray body(200000, 'a');
    server.setResponse("/big.bin", ok(body));
    vexal::testing::TempDir folder;
    core::impl::FileDownloaderImpl downloader;
    QSignalSpy errors(&downloader, &core::FileDownloader::errorOccurred);
    QSignalSpy finished(&downloader, &core::FileDownloader::finished);

    // The event loop doesn't run between this call and the second one, so the first download can't
    // have finished in the meantime.
    const QString first = downloader.download(QUrl(server.url("/big.bin")), QString::fromStdString(folder.path()));
    EXPECT_TRUE(downloader.isRunning());
    EXPECT_EQ(downloader.download(QUrl(server.url("/big.bin")), QString::fromStdString(folder.path())), QString());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "Another request is currently in progress");

    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    // Still the one error from the refused call: the refusal neither disturbs the running download
    // nor adds a second finished signal.
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(first.toStdString(), folder.file("big.bin"));
    EXPECT_EQ(vexal::testing::read_file(folder.file("big.bin")), body.toStdString()) << "the first completes";
    // The refused call must not leave a numbered file such as "big (1).bin" either.
    EXPECT_EQ(filesBelow(folder.path()), QStringList{"big.bin"});
}

TEST(FileDownloader, FailuresLeaveNoFile) {
    LocalHttpServer server;
    HttpResponse serverError;
    serverError.status = 500;
    serverError.body = "<html>trouble</html>";
    server.setResponse("/broken.atx", serverError);
    // Nothing listens on this port, so the connection itself fails and no HTTP status is involved.
    const QString refused = QStringLiteral("http://127.0.0.1:%1/file.atx").arg(LocalHttpServer::closedPort());

    struct Row {
        QString url;
        QString errorPart;  // in the reply's error text
    } rows[] = {
        {server.url("/missing.atx"), "Not Found"},
        {server.url("/broken.atx"), "Internal Server Error"},
        {refused, "refused"},
    };
    for (const Row& row : rows) {
        vexal::testing::TempDir folder;
        core::impl::FileDownloaderImpl downloader;
        const Outcome outcome = runDownload(downloader, QUrl(row.url), QString::fromStdString(folder.path()));
        // The path is returned as soon as the download starts. Callers must wait for
        // finished(false) to learn that it failed and that no file is left.
        EXPECT_FALSE(outcome.path.isEmpty()) << row.url.toStdString();
        EXPECT_EQ(outcome.finished, QList<bool>{false}) << row.url.toStdString();
        ASSERT_EQ(outcome.errors.size(), 1) << row.url.toStdString();
        EXPECT_TRUE(outcome.errors.first().contains(row.errorPart)) << outcome.errors.first().toStdString();
        EXPECT_EQ(filesBelow(folder.path()), QStringList()) << row.url.toStdString();
    }

    // A target that cannot be opened starts nothing.
    vexal::testing::TempDir folder;
    core::impl::FileDownloaderImpl downloader;
    // The parent folders don't exist and aren't created. This error comes from the call itself,
    // with an empty path and no finished signal.
    const QString target = QString::fromStdString(folder.file("no/such/folder/file.atx"));
    const Outcome outcome = runDownload(downloader, QUrl(server.url("/broken.atx")), target);
    EXPECT_EQ(outcome.path, QString());
    EXPECT_EQ(outcome.errors, QStringList{"Couldn't open " + target + " for writing"});
    EXPECT_TRUE(outcome.finished.isEmpty());
}

TEST(FileDownloader, AnAbortIsSilentAndLeavesNoFile) {
    LocalHttpServer server;
    HttpResponse stalled;
    stalled.body = QByteArray(100000, 'x');
    // The server sends 5000 of the 100000 bytes and then holds back the rest, so the download
    // stays unfinished until the test ends it.
    stalled.stallAfter = 5000;
    server.setResponse("/stalled.atx", stalled);
    vexal::testing::TempDir folder;
    const std::string file = folder.file("stalled.atx");

    {
        core::impl::FileDownloaderImpl downloader;
        QSignalSpy errors(&downloader, &core::FileDownloader::errorOccurred);
        QSignalSpy finished(&downloader, &core::FileDownloader::finished);
        ASSERT_EQ(downloader.download(QUrl(server.url("/stalled.atx")), QString::fromStdString(folder.path())).toStdString(),
                  file);
        // Aborted in the middle: the first bytes are in the file by then.
        ASSERT_TRUE(desktop_testing::waitUntil([&] { return QFileInfo(QString::fromStdString(file)).size() == 5000; }));
        downloader.abort();
        // The signal may already have come from inside abort(). Waiting then would look for
        // another one and use up the full five seconds.
        if (finished.isEmpty()) finished.wait(5000);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(finished.at(0).at(0).toBool());
        EXPECT_EQ(errors.count(), 0) << "an abort is silent";
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(downloader.isRunning());
    }
    {
        // Destroyed while it downloads: no signal, no file.
        auto downloader = std::make_unique<core::impl::FileDownloaderImpl>();
        // The spy outlives the downloader, so a finished signal sent from its destructor would be
        // counted too.
        QSignalSpy finished(downloader.get(), &core::FileDownloader::finished);
        downloader->download(QUrl(server.url("/stalled.atx")), QString::fromStdString(folder.path()));
        ASSERT_TRUE(desktop_testing::waitUntil([&] { return QFileInfo(QString::fromStdString(file)).size() == 5000; }));
        downloader.reset();
        EXPECT_EQ(finished.count(), 0);
        EXPECT_FALSE(fs::exists(file));
    }
}

// Runs in the death-test child: its files may not grow past 4 KiB.
[[noreturn]] void downloadUnderAFileSizeLimit() {
    // By default this signal ends the process when a write passes the limit. Once it is ignored,
    // the write returns an error that the downloader can report.
    std::signal(SIGXFSZ, SIG_IGN);
    LocalHttpServer server;
    server.setResponse("/large.atx", ok(QByteArray(300000, 'z')));
    const std::string folder = std::string(std::getenv("HOME")) + "/downloads";
    fs::create_directories(folder);
    rlimit limit{};
    // The limit holds for the whole process, and lowering the hard value too means an ordinary
    // process can't raise it again. That is why this runs in a child.
    limit.rlim_cur = limit.rlim_max = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    core::impl::FileDownloaderImpl downloader;
    const Outcome outcome = runDownload(downloader, QUrl(server.url("/large.atx")), QString::fromStdString(folder));
    // The parent matches this line. The fallback `true` keeps a missing signal apart from a failed
    // download: no signal prints "0,1", one failure prints "1,0".
    std::fprintf(stderr, "finished=%d,%d exists=%d error=%s\n", int(outcome.finished.size()),
                 int(outcome.finished.value(0, true)), int(fs::exists(folder + "/large.atx")),
                 outcome.errors.join('|').toUtf8().constData());
    // The exit code is 0 however the download went, so the verdict rests on the printed line
    // alone.
    desktop_testing::exitChild(0);
}

// A download that the file cannot take fails, instead of ending as a cut
// file reported as done.
TEST(FileDownloaderDeathTest, AFileThatRefusesBytesFailsTheDownload) {
    // Errors are joined with "|", and [^|]* can't cross it, so the path must belong to the first
    // error. The pattern stops after the colon, leaving the system's reason open.
    EXPECT_EXIT(downloadUnderAFileSizeLimit(), ::testing::ExitedWithCode(0),
                "finished=1,0 exists=0 error=Couldn't write to [^|]*/downloads/large\\.atx: ");
}
