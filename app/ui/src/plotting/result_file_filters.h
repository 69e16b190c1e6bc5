// Result-file filters: which result files of a finished job get no plot tab
// (navigation files, SBAS message files, events files without events).
// QML builds one composite through ResultsFilterBuilder and passes the
// result list of every job through it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace plotting {

class ResultFileFilter {
public:
    virtual ~ResultFileFilter() = default;
    // True when `filePath` is a file this filter removes.
    virtual bool matches(const QString& filePath) const = 0;
};

namespace impl {

// Navigation files: a RINEX 2 suffix of two digits and one of C G H I L N Q P
// (either case), the suffixes nav, gnav, hnav, qnav, lnav and cnav, and ".rnx"
// files whose header says navigation data.
class NavFilesFilter : public ResultFileFilter {
public:
    bool matches(const QString& filePath) const override;
};

// SBAS message files: the suffix "sbs".
class SbsFileFilter : public ResultFileFilter {
public:
    bool matches(const QString& filePath) const override;
};

// Events files ("..._events.pos", "..._events (2).nmea") that hold no event
// line after their "%" header lines. Only files with such a name are opened;
// one that cannot be opened stays, with a warning.
class EventsFileFilter : public ResultFileFilter {
public:
    bool matches(const QString& filePath) const override;
};

}  // namespace impl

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
