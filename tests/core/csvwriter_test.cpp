/*
 * Tests CsvWriter: numbers written with the shortest text that reads back exactly, non-finite
 * values spelled out, text cells quoted when needed, empty cells, and row counts. It also tests
 * unfloored_level, which turns levels at their computation floor into minus infinity, and
 * independence from both the C and the C++ numeric locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <string>

#include "core/csvwriter.h"
#include "testutil.h"

using veltrane::CsvWriter;

namespace {

TEST(CsvWriter, NumbersAndTexts) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers lose the ".0", and tiny values use an exponent.
    const Case cases[] = {
        {0.1, "0.1"},
        {-6.020599913279624, "-6.020599913279624"},  // every digit kept
        {1e-30, "1e-30"},
        {24000.0, "24000"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvWriter::number(c.value), c.text);
        if (std::isfinite(c.value)) {
            // stod must restore the identical double, which proves that no digits were lost.
            EXPECT_EQ(std::stod(c.text), c.value) << "reads back exactly";
        }
    }

    CsvWriter csv({"band_low_hz", "label", "level_db"});
    // The text "25" is written as it is, without quotes.
    csv << 22.4 << "25" << -3.5;
    csv.end_row();
    // A cell with a comma or quote is quoted, and each inner quote is doubled.
    csv << 1.0 << QString("a, \"b\"") << -inf;
    csv.end_row();
    // empty() writes an empty first cell and returns the writer, so the next value fills the
    // second.
    csv.empty() << 2;
    csv.end_row();
    EXPECT_EQ(csv.text(),
              "band_low_hz,label,level_db\n"
              "22.4,25,-3.5\n"
              "1,\"a, \"\"b\"\"\",-inf\n"
              ",2\n");
    // The header does not count, so three data rows give 3.
    EXPECT_EQ(csv.rows(), 3u);
    // The tests' reader gives the cells back.
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(veltrane::test::csv_rows(csv.text()), (Rows{{"band_low_hz", "label", "level_db"},
                                                          {"22.4", "25", "-3.5"},
                                                          {"1", "a, \"b\"", "-inf"},
                                                          {"", "2"}}));
}

// A level at the floor it was computed with is no level: 10 log10(0).
TEST(CsvWriter, LevelsAtTheirFloorAreMinusInfinity) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The floor is 10 log10(1e-30), that is -300 dB.
    const double floor = 10 * std::log10(1e-30);
    struct Case {
        double level, floor, written;
    } const cases[] = {
        {10 * std::log10(0.0 + 1e-30), floor, -inf},    // digital silence
        {10 * std::log10(1e-34 + 1e-30), floor, -inf},  // 40 dB below the floor
        {10 * std::log10(1e-32 + 1e-30), floor, 10 * std::log10(1e-32 + 1e-30)},
        {-1500.0 + 20.0, -1500.0, -1480.0},
        {-1142.0, inf, -inf},  // a weighting's null
        {-inf, floor, -inf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(veltrane::unfloored_level(c.level, c.floor), c.written) << c.level;
    // NaN stays NaN instead of becoming -inf.
    EXPECT_TRUE(std::isnan(veltrane::unfloored_level(std::nan(""), floor)));
}

// A German user's locale (comma as the decimal point, dot between
// thousands) must not reach the file.
TEST(CsvWriter, IgnoresTheLocale) {
    struct German : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // Installs a global C++ locale with a comma decimal point, keeping the old one to restore.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new German));
    const char* c_before = std::setlocale(LC_NUMERIC, nullptr);
    // Copies the name, because later setlocale calls may overwrite the returned string.
    const std::string c_saved = c_before ? c_before : "C";
    // If the machine lacks this locale, the call fails and the C locale stays as it was.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where the machine has it
    CsvWriter csv({"x"});
    csv << 1234.5 << 7;
    csv.end_row();
    // Both locales are restored before the check, so a failure cannot leave them changed for later
    // tests.
    std::setlocale(LC_NUMERIC, c_saved.c_str());
    std::locale::global(before);
    EXPECT_EQ(csv.text(), "x\n1234.5,7\n");
}

}  // namespace
