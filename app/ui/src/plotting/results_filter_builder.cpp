/*
 * Collects filters in one composite, created by the first add call and given away by
 * buildCompositeFilter.
 */
#include "plotting/results_filter_builder.h"

#include "plotting/impl/events_file_filter.h"
#include "plotting/impl/nav_files_filter.h"
#include "plotting/impl/sbs_file_filter.h"

namespace plotting {

ResultsFilterBuilder::ResultsFilterBuilder(QObject* parent) : QObject(parent) {}

ResultsFilterBuilder::~ResultsFilterBuilder() = default;

ResultsFilterBuilder* ResultsFilterBuilder::addNavFilesFilter() {
    return add(std::make_unique<impl::NavFilesFilter>());
}

ResultsFilterBuilder* ResultsFilterBuilder::addEventsFileFilter() {
    return add(std::make_unique<impl::EventsFileFilter>());
}

ResultsFilterBuilder* ResultsFilterBuilder::addSbsFileFilter() {
    return add(std::make_unique<impl::SbsFileFilter>());
}

// The composite has no QObject parent, so after release() the builder keeps no hold on it.
CompositeResultsFilter* ResultsFilterBuilder::buildCompositeFilter() { return m_composite.release(); }

ResultsFilterBuilder* ResultsFilterBuilder::add(std::unique_ptr<ResultFileFilter> filter) {
    // release() leaves the pointer null, so an add after a build starts a new composite and leaves
    // the delivered one unchanged.
    if (!m_composite) m_composite = std::make_unique<CompositeResultsFilter>();
    m_composite->addFilter(std::move(filter));
    return this;
}

}  // namespace plotting
