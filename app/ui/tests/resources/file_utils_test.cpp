// Application-relative paths, unique names and the chunked device copy.

#include "resources/file_utils.h"

#include <gtest/gtest.h>

#include "desktop_test_support.h"
#include "test_data.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

namespace FileUtils = core::FileUtils;

namespace {

// A device whose every read fails.
class FailingDevice : public QIODevice {
public:
    // The error text is set after open(), since QIODevice::open() clears it; in the other order
    // the copy would have no text to report.
    FailingDevice() {
        open(QIODevice::ReadOnly);
        setErrorString("Input/output error");
    }
    // For a sequential device atEnd() depends on bytesAvailable() and not on a size and position.
    bool isSequential() const override { return true; }
    // Any number above zero will do: it keeps atEnd() false, so the copy goes on to a read that
    // fails instead of taking the source for an empty one.
    qint64 bytesAvailable() const override { return 100; }

protected:
    // QIODevice takes -1 as an error, whereas 0 would mean that there is just nothing to read now.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

}  // namespace

TEST(FileUtils, PathsBesideTheProgram) {
    const QString dir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(FileUtils::applicationDirPath(), dir);
    // Only the text of the path is checked; the folder need not exist.
    EXPECT_EQ(FileUtils::resourcesDirPath(), dir + "/resources");
    EXPECT_EQ(FileUtils::applicationFilePath("spawnery.json"), dir + "/spawnery.json");
    EXPECT_EQ(FileUtils::resourceFilePath("magic.mgc"), dir + "/resources/magic.mgc");
}

TEST(FileUtils, UniqueFilePaths) {
    vexal::testing::TempDir dir;
    desktop_testing::writeFile(dir.file("rover.pos"), "");
    desktop_testing::writeFile(dir.file("base (3).pos"), "");
    const QString root = QString::fromStdString(dir.path());
    struct Row {
        QString path, unique;
    } rows[] = {
        {"free.pos", "free.pos"},
        {"rover.pos", "rover (1).pos"},
        {"base (3).pos", "base (4).pos"},
    };
    // A free name comes back unchanged. A taken name gets " (1)", but one that already ends in a
    // number has it raised: "base (3).pos" becomes "base (4).pos", not "base (3) (1).pos".
    for (const Row& row : rows) EXPECT_EQ(FileUtils::uniqueFilePath(root + "/" + row.path), root + "/" + row.unique);
}

TEST(FileUtils, CopyDeviceInChunks) {
    QByteArray bytes(40000, '\0');
    // The pattern runs through all 256 byte values, zero included, so a copy that stopped at a
    // zero byte or altered some values would differ.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    struct Row {
        int size;
        int chunks;
    } rows[] = {{40000, 3}, {16384, 1}, {16385, 2}, {1, 1}};
    // A chunk is 16384 bytes: 40000 is two full chunks and 7232 bytes, so three. Exactly 16384
    // must not cause an empty second chunk, while 16385 needs one for its last byte.
    for (const Row& row : rows) {
        QByteArray data = bytes.left(row.size);
        QBuffer source(&data);
        source.open(QIODevice::ReadOnly);
        QByteArray copied;
        QBuffer destination(&copied);
        destination.open(QIODevice::WriteOnly);
        QString error;
        int asked = 0, chunks = 0;
        // Both callables count their calls and always answer true, so the copy runs to its end.
        EXPECT_TRUE(FileUtils::copyDevice(source, destination, error, [&] { return ++asked > 0; },
                                          [&] { return ++chunks > 0; }));
        EXPECT_EQ(copied, data);
        EXPECT_EQ(chunks, row.chunks) << row.size;
        // The question whether to go on comes once before each chunk and not again after the last.
        EXPECT_EQ(asked, row.chunks);
        EXPECT_TRUE(error.isEmpty());
    }
}

TEST(FileUtils, CopyDeviceStopsAndFails) {
    QByteArray data(40000, 'x');
    // Each run reads a newly opened source from its start, while the destination is the caller's
    // and keeps its content and position.
    auto run = [&](QIODevice& destination, std::function<bool()> shouldContinue,
                   std::function<bool()> afterChunk, QString& error) {
        QBuffer source(&data);
        source.open(QIODevice::ReadOnly);
        return FileUtils::copyDevice(source, destination, error, shouldContinue, afterChunk);
    };
    QByteArray sink;
    QBuffer destination(&sink);
    destination.open(QIODevice::WriteOnly);
    {
        // A source at its end: true, neither callable asked.
        QByteArray empty;
        QBuffer source(&empty);
        source.open(QIODevice::ReadOnly);
        QString error;
        bool called = false;
        EXPECT_TRUE(FileUtils::copyDevice(source, destination, error, [&] { return called = true; },
                                          [&] { return called = true; }));
        EXPECT_FALSE(called);
    }
    {
        // Stopped before the first chunk, or after the first one: error text untouched.
        QString error = "untouched";
        EXPECT_FALSE(run(destination, [] { return false; }, [] { return true; }, error));
        EXPECT_EQ(error, "untouched");
        // The sink is emptied and rewound so that the size checked below comes from the next run
        // alone.
        sink.clear();
        destination.seek(0);
        EXPECT_FALSE(run(destination, [] { return true; }, [] { return false; }, error));
        EXPECT_EQ(error, "untouched");
        // The second callable is asked after the write, so stopping there leaves the first chunk
        // in the destination; nothing is taken back.
        EXPECT_EQ(sink.size(), 16384);
    }
    {
        // The destination refuses to be written.
        QByteArray readOnlyBytes;
        QBuffer readOnly(&readOnlyBytes);
        readOnly.open(QIODevice::ReadOnly);
        QString error;
        // A buffer opened for reading only makes write() return -1. The wording of the error is
        // left open; there just has to be one.
        EXPECT_FALSE(run(readOnly, [] { return true; }, [] { return true; }, error));
        EXPECT_FALSE(error.isEmpty());
    }
    {
        // The source cannot be read.
        FailingDevice source;
        QString error;
        EXPECT_FALSE(FileUtils::copyDevice(source, destination, error, [] { return true; }, [] { return true; }));
        // The text must be the failing device's own, here that of the source.
        EXPECT_EQ(error, "Input/output error");
    }
}
