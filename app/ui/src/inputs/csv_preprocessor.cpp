/*
 * Checks a points CSV in the background: setFile starts countCsvPoints through m_check, and
 * handleResult takes over the counts and the verdict.
 */
#include "inputs/csv_preprocessor.h"

namespace core {

CsvPreprocessor::CsvPreprocessor(QObject* parent)
    : QObject(parent), m_check(this, [this](const CsvProcessingResult& result) { handleResult(result); }) {}

CsvPreprocessor::~CsvPreprocessor() = default;

void CsvPreprocessor::setFile(const QString& file) {
    if (file == m_file) return;
    m_file = file;
    Q_EMIT fileChanged();
    // Withdraws the previous file's verdict before the new check starts, so usable stays false
    // until handleResult has seen an empty problem.
    setProblem(QString(), false);
    m_check.start(&countCsvPoints, m_file);
}

void CsvPreprocessor::handleResult(const CsvProcessingResult& result) {
    m_result = result;
    setProblem(result.problem, result.problem.isEmpty());
    Q_EMIT csvInfoUpdated();
}

void CsvPreprocessor::setProblem(const QString& problem, bool usable) {
    if (problem == m_problem && usable == m_usable) return;
    m_problem = problem;
    m_usable = usable;
    Q_EMIT problemChanged();
}

}  // namespace core
