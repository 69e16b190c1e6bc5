// Paths relative to the program and its "resources" folder, unique file
// names, and copying one device into another in 16 KiB chunks.
#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

namespace core::FileUtils {

// The directory of the running executable; empty (with a warning) without an
// application object.
QString applicationDirPath();
// applicationDirPath() + "/resources"; empty when that is empty.
QString resourcesDirPath();
// applicationDirPath() + "/" + relativePath; empty when that is empty.
QString applicationFilePath(const QString& relativePath);
// resourcesDirPath() + "/" + name; empty when that is empty.
QString resourceFilePath(const QString& name);

// `path` when nothing exists there, else the first free "name (N).ext";
// empty (with a warning) when no free name is left or the file system could
// not be asked.
QString uniqueFilePath(const QString& path);

// Copies the open `source` into the open `destination`, 16384 bytes at a
// time, until the source is at its end. `shouldContinue` is asked before each
// chunk and `afterChunk` after it; either answering false stops the copy with
// false (the error text untouched). A failed read or write stores that
// device's error text in `errorText` and answers false.
bool copyDevice(QIODevice& source, QIODevice& destination, QString& errorText,
                const std::function<bool()>& shouldContinue,
                const std::function<bool()>& afterChunk);

}  // namespace core::FileUtils
