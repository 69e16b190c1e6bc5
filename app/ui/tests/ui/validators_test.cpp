// The angle and number validators of the panels' fields.

#include "ui/validators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Checks two input validators, for angles in degrees, minutes and seconds and for plain numbers,
// by running tables of texts through them. A fresh validator is made for each row, so limits do
// not carry over. Both treat their limits as inclusive, but they differ on an empty text: the
// angle validator accepts it, the number validator calls it Intermediate.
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
    // Minutes and seconds of 60 are refused even when the angle stays within the limit: 179°60′
    // equals 180° and is still Invalid.
    for (const Row& row : rows) {
        ui::DmsValidator validator;
        validator.setMaxDegrees(row.maxDegrees);
        QString text = row.text;
        // A position other than 0 shows up a validator that resets the cursor.
        int position = 3;
        EXPECT_EQ(validator.validate(text, position), row.state) << row.text.toStdString() << " max " << row.maxDegrees;
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(position, 3);
    }
    EXPECT_EQ(ui::DmsValidator().maxDegrees(), 180);
}

TEST(DoubleValidator, PointNumbersWithinTheLimits) {
    // NaN means that the row sets no limit on that side.
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        QString text;
        double bottom, top;
        QValidator::State state;
    } rows[] = {
        {"1,5", none, none, QValidator::Invalid},
        {"", none, none, QValidator::Intermediate},
        {"-", 0, none, QValidator::Intermediate},
        {"1.5", 0, none, QValidator::Acceptable},
        {"-0.1", 0, none, QValidator::Invalid},
        {"\u22120.1", 0, none, QValidator::Invalid},  // the typographic minus sign as well
        {"1e3", none, none, QValidator::Acceptable},
        {" 2.25 ", 0, 3, QValidator::Acceptable},
        {"3", 0, 3, QValidator::Acceptable},
        {"3.0001", 0, 3, QValidator::Invalid},
        {"12.3456789012", none, none, QValidator::Acceptable},  // decimals play no part
        {"abc", none, none, QValidator::Invalid},
    };
    // The limits are set before validating, since the state depends on them: "-0.1" is Invalid
    // only because its bottom is 0.
    for (const Row& row : rows) {
        ui::DoubleValidator validator;
        if (!std::isnan(row.bottom)) validator.setBottom(row.bottom);
        if (!std::isnan(row.top)) validator.setTop(row.top);
        QString text = row.text;
        int position = 0;
        // "1,5" is Invalid rather than Intermediate: a comma is refused outright, as typing on
        // cannot make it a number with a point.
        EXPECT_EQ(validator.validate(text, position), row.state) << row.text.toStdString();
    }
}
