/*
 * Keeps the paths in a string list and reports each change of it to the attached views. Row
 * changes are bracketed by the begin and end calls, with countChanged emitted after them, when the
 * new count is in place. Single-row writes end in setData, which reports only real changes.
 */
#include "plotting/processing_results_model.h"

namespace plotting {

ProcessingResultsModel::ProcessingResultsModel(QObject* parent) : QAbstractListModel(parent) {}

void ProcessingResultsModel::append(const QString& resultFile) { append(QStringList{resultFile}); }

void ProcessingResultsModel::append(const QStringList& resultFiles) {
    // An empty list would announce a last row before the first one.
    if (resultFiles.isEmpty()) return;
    const int first = m_resultFiles.size();
    // The last row is inclusive: three files added to two rows take rows 2 to 4.
    beginInsertRows(QModelIndex(), first, first + resultFiles.size() - 1);
    m_resultFiles.append(resultFiles);
    endInsertRows();
    emit countChanged();
}

void ProcessingResultsModel::remove(int index) {
    if (index < 0 || index >= m_resultFiles.size()) return;
    beginRemoveRows(QModelIndex(), index, index);
    m_resultFiles.removeAt(index);
    endRemoveRows();
    emit countChanged();
}

QString ProcessingResultsModel::get(int index) const { return m_resultFiles.value(index); }

void ProcessingResultsModel::set(int index, const QString& resultFile) {
    // An out-of-range row gives an invalid index, which setData refuses.
    setData(this->index(index, 0), resultFile, Qt::EditRole);
}

// Rows have no children: a row as parent has no rows (item views and the
// model tester walk the children of every row).
int ProcessingResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_resultFiles.size();
}

QVariant ProcessingResultsModel::data(const QModelIndex& index, int role) const {
    // checkIndex also rejects an index that belongs to another model.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole) return {};
    return m_resultFiles.at(index.row());
}

bool ProcessingResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::EditRole) return false;
    const QString path = value.toString();
    // Writing the same path again emits nothing, so views do not reload for it.
    if (m_resultFiles.at(index.row()) == path) return false;
    m_resultFiles[index.row()] = path;
    emit dataChanged(index, index, {Qt::EditRole, Qt::DisplayRole});
    return true;
}

Qt::ItemFlags ProcessingResultsModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags flags = QAbstractListModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsEditable : flags;
}

}  // namespace plotting
