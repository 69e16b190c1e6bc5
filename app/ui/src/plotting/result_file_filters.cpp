#include "plotting/result_file_filters.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextStream>

namespace plotting {

namespace {

Q_LOGGING_CATEGORY(eventsFileFilterLog, "EventsFileFilter")

// The text after the last "." of the file name; empty without one.
QString suffixOf(const QString& filePath) { return QFileInfo(filePath).suffix(); }

// A header line is read in pieces of at most 1023 bytes (the buffer keeps
// one byte for the terminating NUL).
constexpr int kLineBufferBytes = 1024;

}  // namespace

namespace impl {

bool NavFilesFilter::matches(const QString& filePath) const {
    // RINEX 2 names (two-digit year and the file-type letter, in either
    // case) and the names the converter gives navigation files.
    const QRegularExpression pattern(QStringLiteral("^([0-9][0-9][cghilnqp]|[cghlq]?nav)$"),
                                     QRegularExpression::CaseInsensitiveOption);
    const QString suffix = suffixOf(filePath);
    if (pattern.match(suffix).hasMatch()) return true;
    if (suffix.compare(QLatin1String("rnx"), Qt::CaseInsensitive) != 0) return false;
    // RINEX 3 and 4 long names all end in ".rnx": the file type in column 21
    // of the first header line tells navigation data (N; G and H of older
    // versions) from observations.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray first = file.readLine(kLineBufferBytes);
    return first.size() > 20 && first.contains("RINEX VERSION / TYPE") && QByteArray("NGH").contains(first[20]);
}

bool SbsFileFilter::matches(const QString& filePath) const {
    return suffixOf(filePath) == QLatin1String("sbs");
}

bool EventsFileFilter::matches(const QString& filePath) const {
    const QRegularExpression pattern(QStringLiteral(R"(_events( \(\d*\))?\.(pos|nmea))"));
    if (!pattern.match(filePath).hasMatch()) return false;

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(eventsFileFilterLog) << file.errorString();
        return false;
    }
    // Header lines begin with "%"; a first line that does not is already an
    // event (a file written without a header).
    char next = 0;
    char line[kLineBufferBytes];
    while (file.peek(&next, 1) == 1 && next == '%') {
        if (file.readLine(line, sizeof line) <= 0) break;
    }
    QTextStream rest(&file);
    rest.skipWhiteSpace();
    const bool empty = rest.atEnd();
    file.close();
    return empty;
}

}  // namespace impl

CompositeResultsFilter::CompositeResultsFilter(QObject* parent) : QObject(parent) {}

CompositeResultsFilter::~CompositeResultsFilter() = default;

void CompositeResultsFilter::addFilter(std::unique_ptr<ResultFileFilter> filter) {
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

CompositeResultsFilter* ResultsFilterBuilder::buildCompositeFilter() { return m_composite.release(); }

ResultsFilterBuilder* ResultsFilterBuilder::add(std::unique_ptr<ResultFileFilter> filter) {
    if (!m_composite) m_composite = std::make_unique<CompositeResultsFilter>();
    m_composite->addFilter(std::move(filter));
    return this;
}

}  // namespace plotting
