// The points table that the field app Vexal Trove exports (CSV): loaded byte
// for byte, checked for the columns the stop-and-go job needs, read and
// written cell by cell through column ids, and saved back unchanged except
// for the cells set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/results/result.h"

namespace daravowrapper {

// "FIX" 4, "FLOAT" 2, "SINGLE" 1 (whole text, exact); anything else 0.
uint8_t qualityFromText(const std::string& text);
// 1 "SINGLE", 2 "FLOAT", 4 "FIX"; any other flag "NONE".
std::string qualityToText(uint8_t qualityFlag);

// Fixed-point text of `value` with max(decimals, 0) decimals ("{:.{}f}").
std::string formatFixed(double value, int decimals);

enum class FileMode { Read, Write };

// Opens `path` (UTF-8) in binary mode for reading, or for writing (created
// or truncated). Error: "Can't open file '<path>' for reading|writing"; an
// existing path that is no regular file, or a file over 256 MiB, is not
// opened for reading: "Can't read the collected points file: <reason>"
// (input_files.h).
Result<std::string> openFile(const std::string& path, FileMode mode, std::fstream& stream);

namespace stopngo {

class CollectedPointsCsv {
public:
    enum Column : int {
        Latitude = 0,
        Longitude = 1,
        EllipsoidalHeight = 2,
        EastingRms = 3,
        NorthingRms = 4,
        ElevationRms = 5,
        LateralRms = 6,
        SolutionStatus = 7,
        AntennaHeight = 8,
        AntennaHeightUnits = 9,
        AveragingStart = 10,
        AveragingEnd = 11,
    };

    // Column name -> id (all twelve columns).
    static const std::map<std::string, Column>& columnIds();
    // Id -> name of the columns that load adds or that are required.
    static const std::map<Column, std::string>& columnNames();
    // Columns whose cells load empties: "Easting", "Northing", "Elevation"
    // and the four RMS columns.
    static const std::vector<std::string>& recomputedColumnNames();
    // An antenna height in metres: "ft" converts feet, any other unit text
    // leaves the value as it is.
    static double toMetres(double value, const std::string& units);

    CollectedPointsCsv();
    ~CollectedPointsCsv();
    CollectedPointsCsv(const CollectedPointsCsv&) = delete;
    CollectedPointsCsv& operator=(const CollectedPointsCsv&) = delete;

    // Why the last load failed (None after a successful one).
    enum class LoadFailure { None, Open, Corrupted, Empty, MissingColumns };

    // Reads the table. Errors: the file cannot be opened (the document stays
    // as it was); "File format is corrupted" (a row with another cell count
    // than the header, or a quoted cell left open at the end of the file);
    // "The collected points file is empty" (no line at all); "Couldn't find
    // collection start/end or antenna height columns", followed by the
    // missing ones (the table is then emptied). On success the columns the
    // job writes exist: missing position and status columns are added at
    // the right end, and the recomputed columns are emptied.
    Result<std::string> load(const std::string& path);
    LoadFailure loadFailure() const { return m_loadFailure; }
    // The required columns ("Averaging start", "Averaging end", "Antenna
    // height", in this order) that the last loaded file lacks.
    const std::vector<std::string>& missingRequiredColumns() const { return m_missingRequired; }
    // Writes the table, header first, with the line ends found at load.
    // Errors: the file cannot be opened, or writing it failed
    // ("Can't write file '<path>'").
    Result<std::string> save(const std::string& path);

    // Data rows (the header is not counted).
    std::size_t rowCount() const;

    // Cell access by data row (0 = first row after the header). A column the
    // file lacks, an id never resolved by load, or a row past the end when
    // reading raises std::out_of_range and changes nothing. Numbers read as
    // the longest leading C-locale floating-point text; NaN when there is
    // none. Setters extend the table with empty rows up to `row`.
    double latitude(std::size_t row) const;
    double longitude(std::size_t row) const;
    double ellipsoidalHeight(std::size_t row) const;
    double eastingRms(std::size_t row) const;
    double northingRms(std::size_t row) const;
    double elevationRms(std::size_t row) const;
    double lateralRms(std::size_t row) const;
    double antennaHeight(std::size_t row) const;            // metres
    std::string antennaHeightUnits(std::size_t row) const;  // empty without the column
    std::string averagingStart(std::size_t row) const;
    // The point's name as Vexal Trove writes it (column "Name"); empty when
    // the file has no such column.
    std::string pointName(std::size_t row) const;
    std::string averagingEnd(std::size_t row) const;
    uint8_t solutionStatusOf(std::size_t row) const;

    void setLatitude(std::size_t row, double value);           // 8 decimals
    void setLongitude(std::size_t row, double value);          // 8 decimals
    void setEllipsoidalHeight(std::size_t row, double value);  // 3 decimals
    void setSolutionStatus(std::size_t row, uint8_t qualityFlag);
    void setEastingRms(std::size_t row, double value);  // 3 decimals each
    void setNorthingRms(std::size_t row, double value);
    void setElevationRms(std::size_t row, double value);
    void setLateralRms(std::size_t row, double value);

    // Appends those of `columns` that the table lacks at its right end, in
    // the given order, named as in columnIds(), with empty cells (load adds
    // only the position and status columns).
    void appendMissingColumns(const std::vector<Column>& columns);
    // Empties one cell; errors as for the setters.
    void clearCell(std::size_t row, Column column);

private:
    struct Document;

    bool isFormatValid() const;
    void resolveColumns();
    bool hasRequiredColumns();
    void clearRecomputedColumns();
    void addMissingColumns();
    void setRms(std::size_t row, Column column, double value);

    const std::string& cell(Column column, std::size_t row) const;
    void setCell(Column column, std::size_t row, std::string text);
    double number(Column column, std::size_t row) const;

    std::unique_ptr<Document> m_document;
    std::map<Column, int64_t> m_columnIndex;  // -1: the file has no such column
    LoadFailure m_loadFailure = LoadFailure::None;
    std::vector<std::string> m_missingRequired;
};

}  // namespace stopngo
}  // namespace daravowrapper
