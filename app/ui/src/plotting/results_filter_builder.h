// Builds the filter chain of the plot browser from QML: each add call puts
// one kind of result-file filter (navigation files, SBAS message files,
// events files without events) at the end of the chain and returns the
// builder, so the calls can be chained.
#pragma once

#include "plotting/composite_results_filter.h"

#include <QObject>

#include <memory>

namespace plotting {

class ResultsFilterBuilder : public QObject {
    Q_OBJECT

public:
    explicit ResultsFilterBuilder(QObject* parent = nullptr);
    ~ResultsFilterBuilder() override;

    Q_INVOKABLE plotting::ResultsFilterBuilder* addNavFilesFilter();
    Q_INVOKABLE plotting::ResultsFilterBuilder* addEventsFileFilter();
    Q_INVOKABLE plotting::ResultsFilterBuilder* addSbsFileFilter();
    // The composite built so far, handed over to the caller (a QML caller's
    // engine owns it); null when nothing was added since the last build.
    Q_INVOKABLE plotting::CompositeResultsFilter* buildCompositeFilter();

private:
    ResultsFilterBuilder* add(std::unique_ptr<ResultFileFilter> filter);

    std::unique_ptr<CompositeResultsFilter> m_composite;
};

}  // namespace plotting
