// The job parameter objects: every writable property through its meta-object
// (names in order, one NOTIFY per change and none for the current value), the
// value-type comparisons, the input-file format and the defaults.

#include "desktop_test_support.h"
#include "jobs/conversion/conversion_params.h"
#include "jobs/geotagging/geotagging_params.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "params/job_values.h"
#include "startup/qml_registration.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <vector>

using core::AntennaParams;
using core::ConversionParams;
using core::PostProcessingParams;
using core::ReceiverPosition;
using core::SnrMask;

namespace {

struct ParamsClass {
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
    QStringList properties;  // meta-object order
};

const std::vector<ParamsClass>& paramsClasses() {
    static const std::vector<ParamsClass> classes = {
        {"ConversionParams", [] { return std::make_unique<ConversionParams>(); },
         {"inputFilePath", "fileFormat", "outputDirPath", "timeStart", "timeEnd", "timeInterval", "rnxVersion",
          "navSystems", "stationId", "exclSats", "antennaParams", "receiverType", "rtcmStartDate", "markerName",
          "interpolateTime"}},
        {"PostProcessingParams", [] { return std::make_unique<PostProcessingParams>(); },
         {"roverLogFile", "baseLogFiles", "navFiles", "timestampMrkFile", "basePosOpt", "baseRcvPos",
          "baseAntParams", "roverPosMode", "roverAntParams", "outputDirPath", "resultFileName", "timeStart",
          "timeEnd", "timeInterval", "filterType", "elevationMask", "snrMask", "navSystems", "gpsAr", "gloAr",
          "bdsAr", "solutionFmt", "timeFmt", "latLonFmt", "staticModeSol", "traceLvl"}},
        {"StopAndGoParams", [] { return std::make_unique<core::StopAndGoParams>(); },
         {"pointsCsv", "solutionFile", "collStartName", "collEndName", "qualityFilter"}},
        {"GeotaggingParams", [] { return std::make_unique<core::GeotaggingParams>(); },
         {"eventsFilePath", "imagesDirPath", "resultsDirPath"}},
    };
    return classes;
}

// A value of the property's type that differs from `current`.
QVariant differentValue(const QMetaProperty& property, const QVariant& current) {
    if (property.isEnumType()) {
        const QMetaEnum metaEnum = property.enumerator();
        for (int i = 0; i < metaEnum.keyCount(); ++i)
            if (metaEnum.value(i) != current.toInt()) return metaEnum.value(i);
    }
    const int type = property.userType();
    if (type == QMetaType::QString) return current.toString() + "/changed";
    if (type == QMetaType::QStringList) return current.toStringList() << "R26";
    if (type == QMetaType::QDateTime) return QDateTime(QDate(2021, 3, 14), QTime(9, 26, 53), Qt::UTC);
    if (type == QMetaType::QDate) return QDate(2023, 5, 14);
    if (type == QMetaType::Double) return current.toDouble() + 0.25;
    if (type == QMetaType::Int) return current.toInt() == 7 ? 5 : 7;
    if (type == QMetaType::Bool) return !current.toBool();
    if (type == qMetaTypeId<AntennaParams>()) {
        const auto antenna = current.value<AntennaParams>();
        return QVariant::fromValue(AntennaParams(antenna.type() + "X", antenna.height()));
    }
    if (type == qMetaTypeId<ReceiverPosition>()) {
        const auto position = current.value<ReceiverPosition>();
        return QVariant::fromValue(ReceiverPosition(position.axis1(), position.axis2(), position.axis3() + 1.0));
    }
    if (type == qMetaTypeId<SnrMask>()) {
        const auto mask = current.value<SnrMask>();
        return QVariant::fromValue(SnrMask(mask.l1(), mask.l2() + 1));
    }
    ADD_FAILURE() << "no test value for " << property.name() << " of type " << property.typeName();
    return {};
}

bool sameValue(const QMetaProperty& property, const QVariant& a, const QVariant& b) {
    const int type = property.userType();
    if (property.isEnumType()) return a.toInt() == b.toInt();
    if (type == qMetaTypeId<AntennaParams>()) return a.value<AntennaParams>() == b.value<AntennaParams>();
    if (type == qMetaTypeId<ReceiverPosition>()) return a.value<ReceiverPosition>() == b.value<ReceiverPosition>();
    if (type == qMetaTypeId<SnrMask>()) return a.value<SnrMask>() == b.value<SnrMask>();
    return a == b;
}

// The NOTIFY counts of every property of `object`.
class NotifySpies {
public:
    explicit NotifySpies(QObject* object) {
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            m_spies.emplace_back(std::make_unique<QSignalSpy>(object, meta->property(i).notifySignal()));
    }
    // Counts in property order.
    std::vector<int> counts() const {
        std::vector<int> result;
        for (const auto& spy : m_spies) result.push_back(spy->count());
        return result;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

}  // namespace

TEST(JobParams, PropertiesInOrderWithTheirNotifySignals) {
    for (const ParamsClass& params : paramsClasses()) {
        SCOPED_TRACE(params.name);
        const auto object = params.make();
        const QMetaObject* meta = object->metaObject();
        QStringList names;
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            names << property.name();
            ASSERT_TRUE(property.hasNotifySignal()) << property.name();
            EXPECT_EQ(QString(property.notifySignal().methodSignature()), QString(property.name()) + "Changed()");
            // Signals are declared in property order.
            EXPECT_EQ(property.notifySignalIndex() - meta->methodOffset(), i - meta->propertyOffset());
            EXPECT_EQ(property.isWritable(), QString(property.name()) != "fileFormat") << property.name();
        }
        EXPECT_EQ(names, params.properties);
    }
}

TEST(JobParams, WriteNotifiesOnlyAChange) {
    for (const ParamsClass& params : paramsClasses()) {
        const auto object = params.make();
        const QMetaObject* meta = object->metaObject();
        const NotifySpies spies(object.get());
        const int count = meta->propertyCount() - meta->propertyOffset();
        std::vector<int> expected(static_cast<std::size_t>(count), 0);
        for (int i = 0; i < count; ++i) {
            const QMetaProperty property = meta->property(meta->propertyOffset() + i);
            if (!property.isWritable()) continue;
            SCOPED_TRACE(std::string(params.name) + "::" + property.name());

            const QVariant current = property.read(object.get());
            ASSERT_TRUE(property.write(object.get(), current));
            EXPECT_EQ(spies.counts(), expected) << "the current value was written";

            const QVariant changed = differentValue(property, current);
            ASSERT_TRUE(property.write(object.get(), changed));
            ASSERT_TRUE(property.write(object.get(), changed));
            expected[static_cast<std::size_t>(i)] = 1;
            EXPECT_EQ(spies.counts(), expected) << "one new value written twice";
            EXPECT_TRUE(sameValue(property, property.read(object.get()), changed)) << "read back";
        }
    }
}

TEST(JobParams, AntennaHeightsEqualToTwelveDigits) {
    struct Row {
        AntennaParams stored;
        AntennaParams written;
        bool notifies;
    } rows[] = {
        {{"VXL_NEMRA_TX7   NONE", 1.5}, {"VXL_NEMRA_TX7   NONE", 1.5 + 1e-13}, false},
        {{"VXL_NEMRA_TX7   NONE", -2.0}, {"VXL_NEMRA_TX7   NONE", -2.0 - 1e-13}, false},
        {{"VXL_NEMRA_TX7   NONE", 1.5}, {"VXL_NEMRA_TX7   NONE", 1.5 + 1e-11}, true},
        {{"VXL_NEMRA_TX7   NONE", 0.0}, {"VXL_NEMRA_TX7   NONE", 1e-20}, true},
        {{"VXL_NEMRA_TX7   NONE", 1.5}, {"VXL_NEMRA_TX5   NONE", 1.5}, true},
        {{"", 0.0}, {"", 0.0}, false},
    };
    for (const char* name : {"antennaParams", "baseAntParams", "roverAntParams"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(name) + " " + row.stored.type().toStdString() + " " +
                         std::to_string(row.stored.height()));
            std::unique_ptr<QObject> object;
            if (QString(name) == "antennaParams")
                object = std::make_unique<ConversionParams>();
            else
                object = std::make_unique<PostProcessingParams>();
            object->setProperty(name, QVariant::fromValue(row.stored));
            QSignalSpy spy(object.get(), QByteArray("2") + name + "Changed()");
            object->setProperty(name, QVariant::fromValue(row.written));
            EXPECT_EQ(spy.count(), row.notifies ? 1 : 0);
        }
    }
    EXPECT_TRUE(AntennaParams("A", 1.5) != AntennaParams("A", 1.5 + 1e-11));
}

TEST(JobParams, OneChangedAxisOfTheBasePositionNotifiesOnce) {
    PostProcessingParams params;
    params.setBaseRcvPos({51.079428128, -114.132860964, 1116.617});
    QSignalSpy spy(&params, &PostProcessingParams::baseRcvPosChanged);
    const ReceiverPosition changed[] = {
        {51.079428128 + 1e-12, -114.132860964, 1116.617},
        {51.079428128, -114.132860964 - 1e-12, 1116.617},
        {51.079428128, -114.132860964, 1116.6170001},
    };
    for (const ReceiverPosition& position : changed) {
        spy.clear();
        params.setBaseRcvPos(position);
        params.setBaseRcvPos(position);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(params.baseRcvPos(), position);
    }
}

TEST(JobParams, InputFileFormatFollowsTheName) {
    using Format = ConversionParams::FileFormat;
    struct Row {
        const char* path;
        Format format;
    } rows[] = {
        {"/logs/x.UBX", Format::Ubx},      {"/logs/a.21O", Format::Rinex},     {"/logs/b.22g", Format::Rinex},
        {"/logs/c.21x", Format::Unknown},  {"/logs/d.rtcm3", Format::Rtcm3},   {"/logs/d.RTCM2", Format::Rtcm2},
        {"/logs/e.obs", Format::Rinex},    {"/logs/e.nav", Format::Rinex},     {"/logs/e.rnx", Format::Rinex},
        {"/logs/noext", Format::Unknown},  {"/logs/f.21oo", Format::Unknown},  {"/logs/g.21q", Format::Rinex},
        {"/logs/h.21d", Format::Unknown},  {"/logs.21o/noext", Format::Unknown},
    };
    for (const Row& row : rows) {
        ConversionParams params;
        params.setInputFilePath(row.path);
        EXPECT_EQ(params.fileFormat(), row.format) << row.path;
        EXPECT_EQ(ConversionParams::fileFormatOf(row.path), row.format) << row.path;
    }
}

TEST(JobParams, InputPathNotifiesBeforeItsFormat) {
    ConversionParams params;
    QStringList signalsSeen;
    QObject::connect(&params, &ConversionParams::inputFilePathChanged, [&] { signalsSeen << "path"; });
    QObject::connect(&params, &ConversionParams::fileFormatChanged, [&] { signalsSeen << "format"; });

    params.setInputFilePath("/logs/base.21o");
    EXPECT_EQ(signalsSeen, QStringList({"path", "format"}));
    signalsSeen.clear();
    params.setInputFilePath("/logs/rover.21O");  // another observation file
    EXPECT_EQ(signalsSeen, QStringList({"path"}));
    signalsSeen.clear();
    params.setInputFilePath("/logs/rover.21O");
    EXPECT_TRUE(signalsSeen.isEmpty());
    params.setInputFilePath("/logs/rover.ubx");
    EXPECT_EQ(signalsSeen, QStringList({"path", "format"}));
    EXPECT_EQ(params.fileFormat(), ConversionParams::FileFormat::Ubx);
}

TEST(JobParams, Defaults) {
    // The panels write their stored settings into the objects before each
    // job; these are the objects' own defaults.
    const PostProcessingParams post;
    EXPECT_EQ(static_cast<int>(post.basePosOpt()), 3);
    EXPECT_EQ(static_cast<int>(post.roverPosMode()), 1);
    EXPECT_EQ(static_cast<int>(post.filterType()), 0);
    EXPECT_EQ(post.elevationMask(), 15.0);
    EXPECT_EQ(post.snrMask(), SnrMask(35, 35));
    EXPECT_EQ(post.navSystems(), 255);
    EXPECT_EQ(static_cast<int>(post.gpsAr()), 1);
    EXPECT_EQ(static_cast<int>(post.gloAr()), 0);
    EXPECT_EQ(static_cast<int>(post.bdsAr()), 0);
    EXPECT_EQ(static_cast<int>(post.solutionFmt()), 0);
    EXPECT_EQ(static_cast<int>(post.timeFmt()), 1);
    EXPECT_EQ(static_cast<int>(post.latLonFmt()), 0);
    EXPECT_EQ(static_cast<int>(post.staticModeSol()), 1);
    EXPECT_EQ(static_cast<int>(post.traceLvl()), 0);
    EXPECT_EQ(post.timeInterval(), 0.0);
    EXPECT_EQ(post.baseRcvPos(), ReceiverPosition(0.0, 0.0, 0.0));
    EXPECT_EQ(post.baseAntParams(), AntennaParams());
    EXPECT_TRUE(post.timeStart().isNull());
    EXPECT_TRUE(post.roverLogFile().isEmpty() && post.baseLogFiles().isEmpty() && post.navFiles().isEmpty());

    const ConversionParams conversion;
    EXPECT_EQ(static_cast<int>(conversion.rnxVersion()), 6);
    EXPECT_EQ(conversion.navSystems(), 255);
    EXPECT_FALSE(conversion.interpolateTime());
    EXPECT_EQ(static_cast<int>(conversion.fileFormat()), 0);
    EXPECT_EQ(conversion.timeInterval(), 0.0);
    EXPECT_TRUE(conversion.rtcmStartDate().isNull());
    EXPECT_TRUE(conversion.timeEnd().isNull());

    const core::StopAndGoParams stopAndGo;
    EXPECT_EQ(stopAndGo.collStartName(), "Averaging start");
    EXPECT_EQ(stopAndGo.collEndName(), "Averaging end");
    EXPECT_EQ(stopAndGo.qualityFilter(), 0);

    const core::GeotaggingParams geotagging;
    EXPECT_TRUE(geotagging.eventsFilePath().isEmpty() && geotagging.imagesDirPath().isEmpty() &&
                geotagging.resultsDirPath().isEmpty());
}

// In a fresh process: QML receives a core::Dms from MathUtils although no
// parameter object was made, because the start-up registers the value types.
TEST(JobParamsDeathTest, ValueTypesKnownToQmlFromStartUp) {
    EXPECT_EXIT(
        {
            const bool unknownBefore = QMetaType::type("core::Dms") == QMetaType::UnknownType;
            core::registerQmlTypes();
            core::registerMetaTypes();
            QQmlEngine engine;
            QQmlComponent component(&engine);
            component.setData("import QtQml 2.15\nimport Core 1.0 as Core\n"
                              "QtObject { property Core.MathUtils math: Core.MathUtils {}\n"
                              "  property real minutes: math.degreesToDms(10.5).minutes }",
                              QUrl());
            std::unique_ptr<QObject> object(component.create());
            std::fprintf(stderr, "unknownBefore=%d minutes=%g %s\n", unknownBefore,
                         object ? object->property("minutes").toDouble() : -1.0,
                         component.errorString().toUtf8().constData());
            desktop_testing::exitChild(0);
        },
        ::testing::ExitedWithCode(0), "unknownBefore=1 minutes=30 \n");
}

TEST(JobParams, ValueTypesRegisteredUnderTheirFullNames) {
    const PostProcessingParams params;
    for (const char* name : {"core::ReceiverPosition", "core::SnrMask", "core::AntennaParams", "core::Dms"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    EXPECT_EQ(QMetaType::type("core::Dms"), qMetaTypeId<core::Dms>());
    // Gadgets: their fields are properties, as QML reads and writes them.
    const QMetaObject* position = QMetaType::metaObjectForType(qMetaTypeId<ReceiverPosition>());
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->propertyCount(), 3);
    EXPECT_STREQ(position->property(2).name(), "axis3");
}
