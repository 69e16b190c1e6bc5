/*
 * Keeps the header data of the chosen file in step with its path. setFile() announces the path and
 * then either starts a scan, whose result arrives in handleResult(), or clears the result at once;
 * both ways end in finished().
 */
#include "inputs/rinex_preprocessor.h"

#include "resources/runtime_resources.h"


namespace core {

RinexPreprocessor::RinexPreprocessor(QObject* parent)
    : RinexPreprocessor(RuntimeResources::path(RuntimeResourceId::AntexFile), parent) {}

RinexPreprocessor::RinexPreprocessor(const QString& antexPath, QObject* parent)
    : QObject(parent),
      m_antexFile(antexPath),
      m_supportedAntennaTypes(readSupportedAntennaTypes(antexPath)),
      m_check(this, [this](const ProcessingResult& result) { handleResult(result); }) {
    registerJobValueTypes();
    // The list handed to the scans stays in file order; only this copy is sorted.
    m_antennaTypes = m_supportedAntennaTypes;
    m_antennaTypes.sort();
    m_antennaTypes.removeDuplicates();
}

RinexPreprocessor::~RinexPreprocessor() = default;

void RinexPreprocessor::setFile(const QString& file) {
    if (file == m_file) return;
    m_file = file;
    Q_EMIT fileChanged(m_file);
    if (!m_file.isEmpty()) {
        // Until this scan ends, m_result still holds the previous file's header.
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

}  // namespace core
