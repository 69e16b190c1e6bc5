// What every job's parameter object shares: each writable property through
// its meta-object (names in order, one NOTIFY per change and none for the
// current value) and the value-type comparisons of the antenna properties;
// the defaults of the stop-and-go and geotagging parameters. The rules of
// one job's parameters are tested in that job's folder.

#include "desktop_test_support.h"
#include "jobs/conversion/conversion_params.h"
#include "jobs/geotagging/geotagging_params.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "params/job_values.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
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

// One parameter class under test. `make` returns a new object on each call, so values written for
// one test never reach another. The object is held as a plain QObject because the loops reach its
// properties through the meta-object alone.
struct ParamsClass {
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
    QStringList properties;  // meta-object order
};

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid in the range loops. A property added, removed or moved in one of these classes needs
// the same change here, or the comparison of names fails.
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
    // Enums come first because their user type matches none of the types compared below. The first
    // key whose value differs is taken: with keys 0, 1, 2 and a current value of 0, the result is
    // 1, handed back as an int.
    if (property.isEnumType()) {
        const QMetaEnum metaEnum = property.enumerator();
        for (int i = 0; i < metaEnum.keyCount(); ++i)
            if (metaEnum.value(i) != current.toInt()) return metaEnum.value(i);
    }
    const int type = property.userType();
    // Appending guarantees a difference whatever the current text is: an empty string becomes
    // "/changed".
    if (type == QMetaType::QString) return current.toString() + "/changed";
    if (type == QMetaType::QStringList) return current.toStringList() << "R26";
    // This and the date below are constants, so they only work while the property does not already
    // hold exactly that value.
    if (type == QMetaType::QDateTime) return QDateTime(QDate(2021, 3, 14), QTime(9, 26, 53), Qt::UTC);
    if (type == QMetaType::QDate) return QDate(2023, 5, 14);
    // A quarter is exact in binary, so a default of ordinary size changes by a clear, exactly
    // stored step.
    if (type == QMetaType::Double) return current.toDouble() + 0.25;
    if (type == QMetaType::Int) return current.toInt() == 7 ? 5 : 7;
    if (type == QMetaType::Bool) return !current.toBool();
    // Just one component is altered in each of the three value types, here the type string while
    // the height stays. A setter whose comparison overlooked that component would miss the change
    // and fail the test.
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
    // Reached when a property has a type without a branch above. The failure is recorded but does
    // not stop the test, so the caller goes on with an invalid QVariant.
    ADD_FAILURE() << "no test value for " << property.name() << " of type " << property.typeName();
    return {};
}

// The custom types are unpacked and compared with their own operator==, so the result does not
// depend on how QVariant compares them. Enums are compared as numbers because the written variant
// holds an int while the one read back may hold the enum type.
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
    // Starting at propertyOffset() leaves out inherited properties such as objectName, so entry i
    // belongs to property propertyOffset() + i. Each property must have a NOTIFY signal for its
    // spy to be valid.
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
    // QSignalSpy is a QObject and can be neither copied nor moved, so the vector holds pointers.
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
            // An assertion rather than an expectation, because the next checks use the signal
            // itself. A failure here ends the test for the remaining classes too.
            ASSERT_TRUE(property.hasNotifySignal()) << property.name();
            // Fixes the naming rule, for example timeStart with timeStartChanged() and no
            // arguments. The antenna test below builds its signal names by this rule.
            EXPECT_EQ(QString(property.notifySignal().methodSignature()), QString(property.name()) + "Changed()");
            // Signals are declared in property order.
            EXPECT_EQ(property.notifySignalIndex() - meta->methodOffset(), i - meta->propertyOffset());
            // fileFormat is the one property that must be read-only; the others must have a
            // setter.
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
        // The expected counts accumulate over the loop. When timeStart is reached in
        // ConversionParams, inputFilePath and outputDirPath stand at 1 and the rest at 0.
        std::vector<int> expected(static_cast<std::size_t>(count), 0);
        for (int i = 0; i < count; ++i) {
            const QMetaProperty property = meta->property(meta->propertyOffset() + i);
            // The entry of a read-only property stays 0, so the later comparisons also fail if
            // writing another property makes it notify.
            if (!property.isWritable()) continue;
            SCOPED_TRACE(std::string(params.name) + "::" + property.name());

            const QVariant current = property.read(object.get());
            ASSERT_TRUE(property.write(object.get(), current));
            // The whole vector is compared, not just entry i, so a setter that fires another
            // property's signal is caught as well.
            EXPECT_EQ(spies.counts(), expected) << "the current value was written";

            const QVariant changed = differentValue(property, current);
            ASSERT_TRUE(property.write(object.get(), changed));
            // The second write repeats the value just stored and must be silent, which is why the
            // expected count is 1 and not 2.
            ASSERT_TRUE(property.write(object.get(), changed));
            expected[static_cast<std::size_t>(i)] = 1;
            EXPECT_EQ(spies.counts(), expected) << "one new value written twice";
            // A setter could emit its signal without storing anything; reading back rules that
            // out.
            EXPECT_TRUE(sameValue(property, property.read(object.get()), changed)) << "read back";
        }
    }
}

TEST(JobParams, AntennaHeightsEqualToTwelveDigits) {
    // The rows fit a relative tolerance of 1e-12. For 1.5, a step of 1e-13 is below 1.5e-12 and
    // counts as equal, while 1e-11 is above it and notifies. Next to 0.0 the tolerance shrinks to
    // nothing, so even 1e-20 is a change.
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
            // The object must really declare the property. setProperty() with an unknown name
            // would create a dynamic property instead, and the rows that expect no signal would
            // pass without testing anything.
            if (QString(name) == "antennaParams")
                object = std::make_unique<ConversionParams>();
            else
                object = std::make_unique<PostProcessingParams>();
            object->setProperty(name, QVariant::fromValue(row.stored));
            // The spy is created after the stored value is set, so that first change is not
            // counted. The leading "2" is what the SIGNAL() macro puts before a signature, giving
            // "2antennaParamsChanged()".
            QSignalSpy spy(object.get(), QByteArray("2") + name + "Changed()");
            object->setProperty(name, QVariant::fromValue(row.written));
            EXPECT_EQ(spy.count(), row.notifies ? 1 : 0);
        }
    }
    // The writes above only show the comparison through the setters; this calls operator!=
    // directly.
    EXPECT_TRUE(AntennaParams("A", 1.5) != AntennaParams("A", 1.5 + 1e-11));
}

TEST(JobParams, Defaults) {
    // The panels write their stored settings into the objects before each
    // job; these are the objects' own defaults.
    const core::StopAndGoParams stopAndGo;
    EXPECT_EQ(stopAndGo.collStartName(), "Averaging start");
    EXPECT_EQ(stopAndGo.collEndName(), "Averaging end");
    EXPECT_EQ(stopAndGo.qualityFilter(), 0);

    const core::GeotaggingParams geotagging;
    EXPECT_TRUE(geotagging.eventsFilePath().isEmpty() && geotagging.imagesDirPath().isEmpty() &&
                geotagging.resultsDirPath().isEmpty());
}
