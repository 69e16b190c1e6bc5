#include "inputs/csv_preprocessor.h"

namespace core {

CsvPreprocessor::CsvPreprocessor(QObject* parent)
    : QObject(parent), m_check(this, [this](const CsvProcessingResult& result) { handleResult(result); }) {}

CsvPreprocessor::~CsvPreprocessor() = default;

void CsvPreprocessor::setFile(const QString& file) {
    if (file == m_file) return;
    m_file = file;
    Q_EMIT fileChanged();
    m_check.start(&countCsvPoints, m_file);
}

void CsvPreprocessor::handleResult(const CsvProcessingResult& result) {
    m_result = result;
    Q_EMIT csvInfoUpdated();
}

}  // namespace core
