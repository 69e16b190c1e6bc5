/*
 * Scans the header of the chosen file and keeps the latest result, from which the antenna warning
 * is built. setFile starts a scan through m_check, whose callback handleResult stores the result
 * and emits finished. An empty file name skips the scan, resets the result and emits finished
 * directly. Until finished arrives, antennaWarning still speaks about the earlier result.
 */
#include "core/rinex_preprocessor.h"

#include "core/runtime_resources.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace core {

RinexPreprocessor::RinexPreprocessor(QObject* parent)
    : RinexPreprocessor(RuntimeResources::path(RuntimeResourceId::AntexFile), parent) {}

// The supported antenna types are read once, here, and the same list goes to every scan, so a
// later change of the calibration file is not noticed by this object.
RinexPreprocessor::RinexPreprocessor(const QString& antexPath, QObject* parent)
    : QObject(parent),
      m_antexPath(antexPath),
      m_supportedAntennaTypes(readSupportedAntennaTypes(antexPath)),
      m_check(this, [this](const ProcessingResult& result) { handleResult(result); }) {
    registerJobValueTypes();
}

RinexPreprocessor::~RinexPreprocessor() = default;

void RinexPreprocessor::setFile(const QString& file) {
    // Setting the same file again starts no new scan and emits nothing.
    if (file == m_file) return;
    m_file = file;
    Q_EMIT fileChanged(m_file);
    if (!m_file.isEmpty()) {
        m_check.start(&scanRinexHeader, m_file, m_supportedAntennaTypes);
        return;
    }
    // No file: a scan of the previous one must not bring its header back.
    m_check.drop();
    m_result = ProcessingResult();
    Q_EMIT finished();
}

void RinexPreprocessor::handleResult(const ProcessingResult& result) {
    m_result = result;
    if (m_result.receiverType != AntennaInfo::ReceiverType::Unknown)
        qCInfo(rinexPreprocessorLogs()).noquote() << "Found antenna type" << m_result.antennaParams.type();
    Q_EMIT finished();
}

QString RinexPreprocessor::antennaWarning() const {
    const QString type = m_result.antennaParams.type().trimmed();
    // A warning needs three things together: the header names an antenna, the antenna is not
    // supported, and the receiver type is unknown. A recognised receiver type is enough to silence
    // it.
    if (type.isEmpty() || m_result.antennaIsSupported || m_result.receiverType != AntennaInfo::ReceiverType::Unknown)
        return {};
    if (m_supportedAntennaTypes.isEmpty())
        return QCoreApplication::translate("RinexPreprocessor",
                                           "The antenna \"%1\" gets no calibration: no antenna calibration file is "
                                           "installed, so no antenna phase-centre correction is applied.")
            .arg(type);
    return QCoreApplication::translate("RinexPreprocessor",
                                       "The antenna \"%1\" has no calibration in \"%2\": no antenna phase-centre "
                                       "correction is applied. Choose the antenna type in Edit if it is listed "
                                       "under another name.")
        .arg(type, QFileInfo(m_antexPath).fileName());
}

}  // namespace core
