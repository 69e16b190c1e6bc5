/*
 * Assigning posFile starts a background parse: setPosFile hands the path to m_check, whose
 * callback handleResult stores the outcome, empties the path and emits resultChanged. A failed
 * parse takes the same route.
 */
#include "inputs/base_coordinate_preprocessor.h"

namespace core {

BaseCoordinatePreprocessor::BaseCoordinatePreprocessor(QObject* parent)
    : QObject(parent), m_check(this, [this](const PosFileParseResult& result) { handleResult(result); }) {}

BaseCoordinatePreprocessor::~BaseCoordinatePreprocessor() = default;

void BaseCoordinatePreprocessor::setPosFile(const QString& posFile) {
    m_posFile = posFile;
    Q_EMIT posFileChanged();
    m_check.start(&parseBaseCoordinate, m_posFile);
}

void BaseCoordinatePreprocessor::handleResult(const PosFileParseResult& result) {
    m_result = result;
    m_posFile.clear();  // silently: the same file may be dropped again
    Q_EMIT resultChanged();
}

}  // namespace core
