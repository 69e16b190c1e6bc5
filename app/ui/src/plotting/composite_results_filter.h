// The filter chain QML passes the result list of every job through: the
// result-file filters in the order they were added, a file removed by the
// first that matches.
#pragma once

#include "plotting/result_file_filter.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace plotting {

class CompositeResultsFilter : public QObject {
    Q_OBJECT

public:
    explicit CompositeResultsFilter(QObject* parent = nullptr);
    ~CompositeResultsFilter() override;

    void addFilter(std::unique_ptr<ResultFileFilter> filter);

    // The files that no filter matches, in input order; the filters are asked
    // in the order they were added, up to the first that matches.
    Q_INVOKABLE QStringList filter(const QStringList& resultFiles) const;

private:
    std::vector<std::unique_ptr<ResultFileFilter>> m_filters;
};

}  // namespace plotting
