// The number validator of the panels' fields.

#include "ui/double_validator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(DoubleValidator, PointNumbersWithinTheLimits) {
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
    for (const Row& row : rows) {
        ui::DoubleValidator validator;
        // NaN marks a limit the row leaves unset; it compares unequal even to itself, hence isnan.
        if (!std::isnan(row.bottom)) validator.setBottom(row.bottom);
        if (!std::isnan(row.top)) validator.setTop(row.top);
        QString text = row.text;
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), row.state) << row.text.toStdString();
    }
}
