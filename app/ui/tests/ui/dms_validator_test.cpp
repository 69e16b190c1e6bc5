// The angle validator of the panels' fields.

#include "ui/dms_validator.h"

#include <gtest/gtest.h>

// Checks which angle texts pass under a limit of 180 or 90 degrees, running a table of texts
// through a fresh validator per row. The limit is inclusive for the whole angle, not only its
// degrees: 180°00′00.00000″ passes, while 0.00001″ more fails. Unfilled mask positions, a missing
// last ″ and an empty text pass too.
TEST(DmsValidator, AnglesAsTheInputMaskWritesThem) {
    struct Row {
        int maxDegrees;
        QString text;
        QValidator::State state;
    } rows[] = {
        {180, "180°00′00.00000″", QValidator::Acceptable},
        {180, "180°00′00.00001″", QValidator::Invalid},
        {180, "179°60′00.00000″", QValidator::Invalid},
        {180, "179°59′60.00000″", QValidator::Invalid},
        {180, "-179°59′59.99999″", QValidator::Acceptable},
        {180, "+179°59′59.99999″", QValidator::Acceptable},
        {180, "-180°00′00.00000″", QValidator::Acceptable},
        {180, "-180°00′00.10000″", QValidator::Invalid},
        {180, "_12°30′00.00000″", QValidator::Acceptable},
        {180, "12°30′00.00000", QValidator::Acceptable},
        {180, "__5°3_′7_.2____″", QValidator::Acceptable},
        {90, "90°00′00.00000″", QValidator::Acceptable},
        {90, "90°00′01.00000″", QValidator::Invalid},
        {90, "-90°00′00.00000″", QValidator::Acceptable},
        {90, "91°00′00.00000″", QValidator::Invalid},
        // A space after the degree sign: minutes and seconds count as 0.
        {90, "90° 30′00.00000″", QValidator::Acceptable},
        {90, "91° 30′00.00000″", QValidator::Invalid},
        {90, "", QValidator::Acceptable},
    };
    for (const Row& row : rows) {
        ui::DmsValidator validator;
        validator.setMaxDegrees(row.maxDegrees);
        QString text = row.text;
        // Both arguments go in as non-const references, so the validator could rewrite them.
        // Starting at 3 rather than 0 makes a reset cursor visible.
        int position = 3;
        EXPECT_EQ(validator.validate(text, position), row.state) << row.text.toStdString() << " max " << row.maxDegrees;
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(position, 3);
    }
    // A validator whose limit was not set has the limit of the 180 rows.
    EXPECT_EQ(ui::DmsValidator().maxDegrees(), 180);
}
