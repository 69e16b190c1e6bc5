/*
 * Runs a list of result files through the added filters and returns those that none of them
 * claims. Without filters the list comes back whole.
 */
#include "plotting/composite_results_filter.h"

namespace plotting {

CompositeResultsFilter::CompositeResultsFilter(QObject* parent) : QObject(parent) {}

CompositeResultsFilter::~CompositeResultsFilter() = default;

void CompositeResultsFilter::addFilter(std::unique_ptr<ResultFileFilter> filter) {
    // The chain takes ownership; the filter must not be null, because filter() calls it unchecked.
    m_filters.push_back(std::move(filter));
}

QStringList CompositeResultsFilter::filter(const QStringList& resultFiles) const {
    QStringList kept;
    for (const QString& file : resultFiles) {
        bool removed = false;
        for (const auto& resultFilter : m_filters) {
            if (resultFilter->matches(file)) {
                removed = true;
                break;
            }
        }
        if (!removed) kept.append(file);
    }
    return kept;
}

}  // namespace plotting
