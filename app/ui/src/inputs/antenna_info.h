// The maker's own receiver models: the receiver type names they write into
// RINEX headers, the antenna names under which their antennas appear in
// RINEX and ANTEX files, and the height to add to a measured antenna height.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace core {

class AntennaInfo : public QObject {
    Q_OBJECT
public:
    // The antenna panel uses the value as the index of its model list.
    enum class ReceiverType { NemraQ = 0, NemraTx7 = 1, NemraTx5Plus = 2, NemraTx5 = 3, NemraTx = 4, Unknown = 5 };
    Q_ENUM(ReceiverType)

    explicit AntennaInfo(QObject* parent = nullptr) : QObject(parent) {}

    // Height (m) to add to the measured antenna height; 0.0 without an entry.
    Q_INVOKABLE static double deviceHeight(core::AntennaInfo::ReceiverType device);
    // The model whose antenna code (first 15 characters, trimmed) equals
    // that of `antennaType`, case-sensitive; Unknown when none does.
    Q_INVOKABLE static core::AntennaInfo::ReceiverType receiverTypeByAntennaName(const QString& antennaType);
    // The 20-character antenna name ("ANT # / TYPE"); empty when none.
    Q_INVOKABLE static QString antennaNameByReceiverType(core::AntennaInfo::ReceiverType receiverType);
    // The receiver type name ("REC # / TYPE"); empty when none.
    Q_INVOKABLE static QString receiverNameByReceiverType(core::AntennaInfo::ReceiverType receiverType);
    // Exact, case-sensitive lookup of the whole name; Unknown when absent.
    Q_INVOKABLE static core::AntennaInfo::ReceiverType receiverTypeByReceiverName(const QString& receiverName);

    // Receiver type names by name, as "REC # / TYPE" writes them.
    static const QMap<QString, ReceiverType>& receiverTypesByName();
    // Antenna names by model: the antenna code left-aligned in 16 characters
    // and the 4-character radome.
    static const QMap<ReceiverType, QString>& antennaNamesByReceiverType();

    // The antenna code of an antenna text: its first 15 characters with the
    // white space at both ends removed (the radome is left out).
    static QString antennaCode(const QString& antennaType);
};

}  // namespace core
