/*
 * Derives the format of a conversion's input file from its name and signals path and format
 * separately. The suffix table is asked first, the short RINEX pattern only when it has no entry.
 */
#include "jobs/conversion/conversion_params.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace core {

ConversionParams::FileFormat ConversionParams::fileFormatOf(const QString& path) {
    static const QHash<QString, FileFormat> formatsBySuffix = {
        {QStringLiteral("rtcm2"), FileFormat::Rtcm2}, {QStringLiteral("rtcm3"), FileFormat::Rtcm3},
        {QStringLiteral("ubx"), FileFormat::Ubx},     {QStringLiteral("obs"), FileFormat::Rinex},
        {QStringLiteral("nav"), FileFormat::Rinex},   {QStringLiteral("rnx"), FileFormat::Rinex},
    };
    // "24o" matches, while "obs" ends in "s" and so needs its table entry.
    static const QRegularExpression shortRinexSuffix(QStringLiteral("^..[onpghql]$"));

    const QString suffix = QFileInfo(path).suffix().toLower();
    const auto known = formatsBySuffix.constFind(suffix);
    if (known != formatsBySuffix.constEnd()) return *known;
    return shortRinexSuffix.match(suffix).hasMatch() ? FileFormat::Rinex : FileFormat::Unknown;
}

ConversionParams::ConversionParams(QObject* parent) : QObject(parent) {
    registerValueTypeOnce<AntennaParams>("core::AntennaParams");
}

void ConversionParams::setInputFilePath(const QString& path) {
    if (path == m_inputFilePath) return;
    m_inputFilePath = path;
    Q_EMIT inputFilePathChanged();

    const FileFormat format = fileFormatOf(path);
    // The path signal is already out, so a directly connected slot still read the old format.
    // Going from "a.obs" to "b.24o" stops here, as both are Rinex.
    if (format == m_fileFormat) return;
    m_fileFormat = format;
    Q_EMIT fileFormatChanged();
}

}  // namespace core
