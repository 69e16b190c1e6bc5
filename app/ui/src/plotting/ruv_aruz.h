// The plot of one tab of the QML plot browser: a painted item that owns a
// hidden plot window (through its puppeteer) and a CSV converter, loads the
// tab's files into the window, paints the window's plot, lets the window
// receive the input of a QML MouseArea and mirrors the window's selections
// and statistics as properties.
#pragma once

#include <QPointer>
#include <QQuickPaintedItem>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "plotting/csv_to_pos_conv_wrapper.h"
#include "plotting/plot_params.h"
#include "plotting/plot_puppeteer.h"
#include "plotting/progress_normalizer.h"
#include "plotting/value_types.h"

namespace plotting {

class RuvAruz : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(State plotState READ plotState NOTIFY plotStateChanged)
    Q_PROPERTY(QStringList sourceFiles READ sourceFiles WRITE setSourceFiles NOTIFY sourceFilesChanged)
    Q_PROPERTY(QObject* mouseArea READ mouseArea WRITE setMouseArea)
    Q_PROPERTY(QStringList plotTypes READ plotTypes NOTIFY plotTypesChanged)
    Q_PROPERTY(QStringList satelliteList READ satelliteList NOTIFY satelliteListChanged)
    Q_PROPERTY(QStringList observationTypes READ observationTypes NOTIFY observationTypesChanged)
    Q_PROPERTY(QStringList qualityFlags READ qualityFlags NOTIFY qualityFlagsChanged)
    Q_PROPERTY(plotting::SolutionQuality fixSolution READ fixSolution NOTIFY fixSolutionChanged)
    Q_PROPERTY(plotting::SolutionQuality floatSolution READ floatSolution NOTIFY floatSolutionChanged)
    Q_PROPERTY(plotting::SolutionQuality singleSolution READ singleSolution NOTIFY singleSolutionChanged)
    Q_PROPERTY(QString baselineLength READ baselineLength NOTIFY baselineLengthChanged)
    Q_PROPERTY(plotting::TimeRange timeRange READ timeRange NOTIFY timeRangeChanged)
    Q_PROPERTY(QVariant dataUnderCursor READ dataUnderCursor NOTIFY dataUnderCursorChanged)
    Q_PROPERTY(plotting::PlotColorPalette palette READ palette CONSTANT)

public:
    enum class State { Undefined = 0, Loading = 1, Ready = 2 };
    Q_ENUM(State)

    explicit RuvAruz(QQuickItem* parent = nullptr);
    RuvAruz(std::unique_ptr<PlotPuppeteer> puppeteer, std::unique_ptr<CsvToPosConvWrapper> csvConverter,
            QQuickItem* parent = nullptr);
    ~RuvAruz() override;

    State plotState() const { return m_plotState; }
    QStringList sourceFiles() const { return m_sourceFiles; }
    void setSourceFiles(const QStringList& files);
    QObject* mouseArea() const { return m_mouseArea; }
    void setMouseArea(QObject* object);
    QStringList plotTypes() const { return m_plotTypes; }
    QStringList satelliteList() const { return m_satelliteList; }
    QStringList observationTypes() const { return m_observationTypes; }
    QStringList qualityFlags() const { return m_qualityFlags; }
    SolutionQuality fixSolution() const { return m_fixSolution; }
    SolutionQuality floatSolution() const { return m_floatSolution; }
    SolutionQuality singleSolution() const { return m_singleSolution; }
    QString baselineLength() const { return m_baselineLength; }
    TimeRange timeRange() const { return m_timeRange; }
    QVariant dataUnderCursor() const { return m_dataUnderCursor; }
    PlotColorPalette palette() const;

    Q_INVOKABLE void addSolutionLayer(const QString& solutionFile);
    Q_INVOKABLE void removeSolutionLayer(int index);
    Q_INVOKABLE void toggleSolutionLayer(int index);
    Q_INVOKABLE bool isLayerPlottable(int index, plotting::PlotParams::PlotType currentPlotType);

    // Draws the plot window's current picture; the scene graph may call it
    // on its render thread while the UI thread waits, so it touches no
    // widget (the size was handed over on the UI thread before the frame).
    void paint(QPainter* painter) override;

public slots:
    void setPlotType(int index);
    void setQualityFlag(int index);
    void setObservationType(int index);
    void setSatellite(int index);
    void fitHorizontal();
    void fitVertical();
    void setCenterOrigin();
    void showBasePosition();

signals:
    void plotStateChanged(State state);
    void sourceFilesChanged(QStringList files);
    void loadingProgressChanged(double progress);
    void plotTypesChanged(QStringList list);
    void plotTypesCurrentIndexChanged(int index);
    void satelliteListChanged(QStringList list);
    void satelliteCurrentIndexChanged(int index);
    void observationTypesChanged(QStringList list);
    void observationCurrentIndexChanged(int index);
    void qualityFlagsChanged(QStringList list);
    void qualityCurrentIndexChanged(int index);
    void fixSolutionChanged(plotting::SolutionQuality quality);
    void floatSolutionChanged(plotting::SolutionQuality quality);
    void singleSolutionChanged(plotting::SolutionQuality quality);
    void timeRangeChanged(plotting::TimeRange range);
    void baselineLengthChanged(QString length);
    void dataUnderCursorChanged(QVariant data);

protected:
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void connectPuppeteer();
    void connectConverter();
    void loadSourceFiles(const QStringList& files);
    void appendLayerFile(const QString& file);
    void onConversionFinished(const QString& posFile);
    void onConversionFailed(const QString& errorString);
    QStringList filterPlotTypes(const QStringList& list) const;
    void setState(State state);
    // Hands the item's rounded size to the plot window before the next frame
    // (on the UI thread) and schedules that frame.
    void scheduleFrame();

    QStringList m_sourceFiles;
    State m_plotState = State::Undefined;
    QStringList m_plotTypes;
    QStringList m_satelliteList;
    QStringList m_observationTypes;
    QStringList m_qualityFlags;
    SolutionQuality m_fixSolution;
    SolutionQuality m_floatSolution;
    SolutionQuality m_singleSolution;
    TimeRange m_timeRange;
    QString m_baselineLength;
    QVariant m_dataUnderCursor;
    QPointer<QObject> m_mouseArea;
    std::unique_ptr<PlotPuppeteer> m_puppeteer;
    std::unique_ptr<CsvToPosConvWrapper> m_csvConverter;
    ProgressNormalizer m_progressNormalizer;
    QSet<QString> m_convertedFiles;
};

}  // namespace plotting
