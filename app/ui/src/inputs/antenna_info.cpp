/*
 * Translates between receiver types, receiver names and antenna names, using two constant tables
 * built on first use. Lookups from a table's key go straight to the map, those from its value scan
 * it. Unknown input yields ReceiverType::Unknown, an empty string or a height of 0.0, so callers
 * must check for these.
 */
#include "inputs/antenna_info.h"

namespace core {

namespace {

// Covers the longest code in the table, the 14 characters of "VXL_NEMRA_TX5+", and stops before
// the "NONE" that begins at index 16.
constexpr int kAntennaCodeLength = 15;

}  // namespace

const QMap<QString, AntennaInfo::ReceiverType>& AntennaInfo::receiverTypesByName() {
    static const QMap<QString, ReceiverType> table = {
        {QStringLiteral("VEXAL NEMRA TX5"), ReceiverType::NemraTx5},
        {QStringLiteral("VEXAL NEMRA TX5+"), ReceiverType::NemraTx5Plus},
        {QStringLiteral("VEXAL NEMRA TX7"), ReceiverType::NemraTx7},
    };
    return table;
}

const QMap<AntennaInfo::ReceiverType, QString>& AntennaInfo::antennaNamesByReceiverType() {
    static const QMap<ReceiverType, QString> table = {
        {ReceiverType::NemraTx7, QStringLiteral("VXL_NEMRA_TX7   NONE")},
        {ReceiverType::NemraTx5Plus, QStringLiteral("VXL_NEMRA_TX5+  NONE")},
        {ReceiverType::NemraTx5, QStringLiteral("VXL_NEMRA_TX5   NONE")},
    };
    return table;
}

// Cutting comes before trimming, so the padding goes too: "VXL_NEMRA_TX5   NONE" gives
// "VXL_NEMRA_TX5".
QString AntennaInfo::antennaCode(const QString& antennaType) { return antennaType.left(kAntennaCodeLength).trimmed(); }

double AntennaInfo::deviceHeight(ReceiverType device) {
    static const QMap<ReceiverType, double> heights = {{ReceiverType::NemraTx, 0.065}};
    return heights.value(device, 0.0);
}

AntennaInfo::ReceiverType AntennaInfo::receiverTypeByAntennaName(const QString& antennaType) {
    const QString key = antennaCode(antennaType);
    const auto& names = antennaNamesByReceiverType();
    // Both sides are reduced to their code, so text after the first 15 characters does not affect
    // the match. Comparing whole codes keeps "VXL_NEMRA_TX5" apart from "VXL_NEMRA_TX5+".
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (antennaCode(it.value()) == key) return it.key();
    return ReceiverType::Unknown;
}

QString AntennaInfo::antennaNameByReceiverType(ReceiverType receiverType) {
    return antennaNamesByReceiverType().value(receiverType);
}

QString AntennaInfo::receiverNameByReceiverType(ReceiverType receiverType) {
    const auto& names = receiverTypesByName();
    // Each type occurs once in the table, so the first hit is the only one.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.value() == receiverType) return it.key();
    return {};
}

AntennaInfo::ReceiverType AntennaInfo::receiverTypeByReceiverName(const QString& receiverName) {
    // The name must match exactly, including case and spaces.
    return receiverTypesByName().value(receiverName, ReceiverType::Unknown);
}

}  // namespace core
