// The receiver and antenna tables of the antenna panel: models by antenna
// and receiver name, and each model's names and device height.

#include "inputs/antenna_info.h"

#include <gtest/gtest.h>

using core::AntennaInfo;
using Receiver = core::AntennaInfo::ReceiverType;

// Checks the AntennaInfo lookups that link a receiver type with a receiver name, an antenna name
// and a device height. The first test goes from antenna names to types, including padded, misspelt
// and foreign names. The second starts from each type and feeds its names back, so the tables must
// agree in both directions.
TEST(AntennaInfo, ModelsByAntennaName) {
    struct Row {
        QString antenna;
        Receiver type;
    } rows[] = {
        {"VXL_NEMRA_TX5+  NONE", Receiver::NemraTx5Plus},
        {"VXL_NEMRA_TX5", Receiver::NemraTx5},
        {"VXL_NEMRA_TX5   SCIS", Receiver::NemraTx5},  // another radome
        {"vxl_nemra_tx5", Receiver::Unknown},
        {"", Receiver::Unknown},
        {"  VXL_NEMRA_TX7", Receiver::NemraTx7},       // 15 characters, trimmed
        {"VXL_NEMRA_TX7   NONE", Receiver::NemraTx7},
        {"VXL_NEMRA_TX", Receiver::Unknown},
        {"TRM_R8_GNSS     NONE", Receiver::Unknown},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AntennaInfo::receiverTypeByAntennaName(row.antenna), row.type) << row.antenna.toStdString();
}

TEST(AntennaInfo, NamesAndHeightsOfEveryModel) {
    struct Row {
        Receiver type;
        QString receiverName;
        QString antennaName;
        double deviceHeight;
    } rows[] = {
        {Receiver::NemraQ, "", "", 0.0},
        {Receiver::NemraTx7, "VEXAL NEMRA TX7", "VXL_NEMRA_TX7   NONE", 0.0},
        {Receiver::NemraTx5Plus, "VEXAL NEMRA TX5+", "VXL_NEMRA_TX5+  NONE", 0.0},
        {Receiver::NemraTx5, "VEXAL NEMRA TX5", "VXL_NEMRA_TX5   NONE", 0.0},
        {Receiver::NemraTx, "", "", 0.065},
        {Receiver::Unknown, "", "", 0.0},
    };
    for (const Row& row : rows) {
        // The type is traced as a number, since a failed comparison of two empty names would not
        // tell which row it came from.
        SCOPED_TRACE(static_cast<int>(row.type));
        EXPECT_EQ(AntennaInfo::receiverNameByReceiverType(row.type), row.receiverName);
        EXPECT_EQ(AntennaInfo::antennaNameByReceiverType(row.type), row.antennaName);
        EXPECT_EQ(AntennaInfo::deviceHeight(row.type), row.deviceHeight);
        // Three types share the empty name, so it cannot lead back to one of them; the round trip
        // is made just for named models.
        if (!row.receiverName.isEmpty()) {
            EXPECT_EQ(AntennaInfo::receiverTypeByReceiverName(row.receiverName), row.type);
            EXPECT_EQ(AntennaInfo::receiverTypeByAntennaName(row.antennaName), row.type);
        }
    }
    // Receiver names must match exactly: one trailing space or lower case already gives Unknown,
    // whereas antenna names may carry padding.
    EXPECT_EQ(AntennaInfo::receiverTypeByReceiverName("VEXAL NEMRA TX5 "), Receiver::Unknown);
    EXPECT_EQ(AntennaInfo::receiverTypeByReceiverName("vexal nemra tx5"), Receiver::Unknown);
    EXPECT_EQ(AntennaInfo::receiverTypesByName().size(), 3);
    // The antenna name fills a fixed field of 20 characters: the model padded to 16, then a radome
    // code of 4. For TX5 that is 13 characters, 3 spaces and NONE.
    for (const QString& name : AntennaInfo::antennaNamesByReceiverType()) EXPECT_EQ(name.size(), 20) << name.toStdString();
}
