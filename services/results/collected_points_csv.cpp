/*
 * Holds a points table in memory as rows of raw cell texts and gives typed access to them. load
 * reads the whole file, splits it in Document::parse, checks that the rows are equally long, maps
 * known column names to positions in m_columnIndex, then empties or adds columns. Access by column
 * id goes through cell and setCell, which turn an id and a data row into a place in
 * Document::rows, where row 0 is the header. Cells keep their quotes, so save can simply join them
 * with commas. Access by id needs a successful load first, because that fills m_columnIndex.
 */
#include "services/results/collected_points_csv.h"

#include "services/results/input_files.h"

#include <fmt/format.h>

#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

namespace daravowrapper {

namespace {

// A points table of a field survey is a few kilobytes.
constexpr std::uintmax_t kMaxPointsFileBytes = std::uintmax_t(256) << 20;

}  // namespace

namespace {

// The separator other than the comma that a header row seems to use
// ("semicolons", "tabs", "vertical bars"): one that occurs in it more often
// than it has cells. Null when none does.
const char* otherSeparator(const std::vector<std::string>& header) {
    static const struct {
        char c;
        const char* name;
    } kinds[] = {{';', "semicolons"}, {'\t', "tabs"}, {'|', "vertical bars"}};
    const char* found = nullptr;
    // Starts at 0 and a kind must exceed it, so a character that does not occur is never chosen,
    // and a tie keeps the earlier kind.
    std::size_t most = 0;
    for (const auto& kind : kinds) {
        std::size_t count = 0;
        for (const std::string& cell : header) count += static_cast<std::size_t>(std::count(cell.begin(), cell.end(), kind.c));
        if (count > most) {
            most = count;
            found = kind.name;
        }
    }
    // A header read as the one cell "Name;Averaging start;Averaging end" has 2 semicolons against
    // 1 cell and yields "semicolons". A header of 12 cells with a single vertical bar in a name
    // yields null, as 1 is below 12.
    return most >= header.size() ? found : nullptr;
}

// The checks of openFile for reading, without opening: the table is read
// through a descriptor of its own (readInputFile).
Result<std::string> checkReadable(const std::string& path) {
    const std::filesystem::path native = std::filesystem::u8path(path);
    std::error_code error;
    // The error_code overloads keep a file system error from throwing. A missing path and a
    // directory both fall through to the "Can't open file" message.
    if (std::filesystem::exists(native, error) && !std::filesystem::is_directory(native, error)) {
        if (const std::optional<std::string> problem = inputFileProblem(path, kMaxPointsFileBytes))
            return makeResult(Status::Error, path, fmt::format("Can't read the collected points file: {}", *problem));
        return makeResult(Status::Ok, path);
    }
    return makeResult(Status::Error, path, fmt::format("Can't open file '{}' for reading", path));
}

}  // namespace

uint8_t qualityFromText(const std::string& text) {
    if (text == "FIX") return 4;
    if (text == "FLOAT") return 2;
    if (text == "SINGLE") return 1;
    return 0;
}

// Not a full inverse of qualityFromText: a flag such as 5 is written as "NONE" and reads back as
// 0.
std::string qualityToText(uint8_t qualityFlag) {
    switch (qualityFlag) {
        case 1: return "SINGLE";
        case 2: return "FLOAT";
        case 4: return "FIX";
        default: return "NONE";
    }
}

std::string formatFixed(double value, int decimals) {
    return fmt::format("{:.{}f}", value, decimals < 0 ? 0 : decimals);
}

Result<std::string> openFile(const std::string& path, FileMode mode, std::fstream& stream) {
    const std::filesystem::path native = std::filesystem::u8path(path);
    std::error_code error;
    // Only a regular file of a sane size is read: a FIFO would block the
    // opening, a device never end, a directory give no bytes.
    if (mode == FileMode::Read && std::filesystem::exists(native, error) &&
        !std::filesystem::is_directory(native, error)) {
        if (const std::optional<std::string> problem = inputFileProblem(path, kMaxPointsFileBytes))
            return makeResult(Status::Error, path, fmt::format("Can't read the collected points file: {}", *problem));
    }
    // A directory is not opened in either mode; the stream is left unopened and the check below
    // reports it.
    if (!std::filesystem::is_directory(native, error)) {
        if (mode == FileMode::Read)
            stream.open(native, std::ios::in | std::ios::binary);
        else
            stream.open(native, std::ios::out | std::ios::binary | std::ios::trunc);
    }
    if (!stream.is_open()) {
        return makeResult(
            Status::Error, path,
            fmt::format("Can't open file '{}' for {}", path, mode == FileMode::Read ? "reading" : "writing"));
    }
    return makeResult(Status::Ok, path);
}

namespace stopngo {

namespace {

const char* const CORRUPTED = "File format is corrupted";
const char* const EMPTY = "The collected points file is empty";
const char* const MISSING_REQUIRED = "Couldn't find collection start/end or antenna height columns";
const char* const NAME_COLUMN = "Name";

// Numbers of the table always read in the C locale's notation, whatever the
// program's locale.
locale_t cLocale() {
    // Created once, on the first call, and kept for the life of the program. newlocale returns
    // null on failure; parseNumber then falls back to strtod and the program's locale.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

double parseNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not reset it, so an old ERANGE would otherwise
    // turn a good number into NaN.
    errno = 0;
    const locale_t c = cLocale();
    const double value = c ? strtod_l(begin, &end, c) : std::strtod(begin, &end);
    // Text after the number is ignored, so "1.8 m" gives 1.8, while an empty cell gives NaN. A
    // number too large for a double, such as "1e999", gives NaN too instead of infinity.
    if (end == begin || errno == ERANGE) return std::numeric_limits<double>::quiet_NaN();
    return value;
}

}  // namespace

// The table behind the class. After a successful load every row has as many cells as the header,
// and the code that adds columns or rows keeps it so; a position from namePosition is therefore
// valid in each row.
struct CollectedPointsCsv::Document {
    std::vector<std::vector<std::string>> rows;       // row 0: the header
    std::map<std::string, std::size_t> namePosition;  // header name -> position (last wins)
    bool crlf = false;                                // line end written by save
    bool unterminatedQuote = false;                   // a quoted cell still open at the end

    void clear() {
        rows.clear();
        namePosition.clear();
        crlf = false;
        unterminatedQuote = false;
    }

    // Splits the bytes into rows and cells: "," separates cells, LF ends a
    // row, both only outside quotes; a quote toggles the quoted state when it
    // opens a cell or inside a cell that began with one; quotes stay in the
    // cell text. CRs outside quotes are dropped and counted; empty lines are
    // skipped.
    void parse(const std::string& bytes) {
        clear();
        std::size_t i = 0;
        // Skips a UTF-8 byte order mark, which would otherwise become part of the first header
        // name and keep it from being found.
        if (bytes.size() > 2 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;

        std::size_t crCount = 0, lfCount = 0;
        bool quoted = false;
        std::vector<std::string> row;
        std::string cell;
        bool rowStarted = false;  // a cell byte or a separator since the last row end
        for (; i < bytes.size(); ++i) {
            const char c = bytes[i];
            // Inside quotes, commas and line ends are plain text, and CRs there are not counted.
            if (quoted && c != '"') {
                cell += c;
                continue;
            }
            switch (c) {
                case '"':
                    // A doubled quote within a quoted cell toggles twice and so leaves the state
                    // as it was: "a""b" ends outside quotes. A quote in the middle of an unquoted
                    // cell, as in 5"x, is an ordinary character.
                    if (cell.empty() || cell[0] == '"') quoted = !quoted;
                    cell += c;
                    rowStarted = true;
                    break;
                case ',':
                    row.push_back(std::move(cell));
                    // A moved-from string has an unspecified value, so it is emptied before the
                    // next cell is collected.
                    cell.clear();
                    rowStarted = true;
                    break;
                case '\r': ++crCount; break;
                case '\n':
                    ++lfCount;
                    // An empty line has neither a cell byte nor a comma and adds no row; a line
                    // with a single comma adds a row of two empty cells.
                    if (rowStarted) {
                        row.push_back(std::move(cell));
                        cell.clear();
                        rows.push_back(std::move(row));
                        row.clear();
                        rowStarted = false;
                    }
                    break;
                default:
                    cell += c;
                    rowStarted = true;
                    break;
            }
        }
        // The last line may lack its LF; it counts as a row all the same.
        if (rowStarted) {
            row.push_back(std::move(cell));
            rows.push_back(std::move(row));
        }
        unterminatedQuote = quoted;
        // More CRs than half the LFs mean CRLF: with 10 line ends, 6 CRs give CRLF and 5 give LF.
        // A file with neither gets LF.
        crlf = crCount > lfCount / 2;

        if (!rows.empty()) {
            const std::vector<std::string>& header = rows.front();
            for (std::size_t k = 0; k < header.size(); ++k) namePosition[header[k]] = k;
        }
    }

    std::string serialise() const {
        // One line end serves all rows, so a file with mixed ones comes out uniform, and the last
        // row gets one too.
        const char* lineEnd = crlf ? "\r\n" : "\n";
        std::string out;
        for (const std::vector<std::string>& row : rows) {
            for (std::size_t k = 0; k < row.size(); ++k) {
                if (k) out += ',';
                out += row[k];
            }
            out += lineEnd;
        }
        return out;
    }

    std::size_t columnCount() const { return rows.empty() ? 0 : rows.front().size(); }
};

const std::map<std::string, CollectedPointsCsv::Column>& CollectedPointsCsv::columnIds() {
    static const std::map<std::string, Column> ids = {
        {"Latitude", Latitude},
        {"Longitude", Longitude},
        {"Ellipsoidal height", EllipsoidalHeight},
        {"Easting RMS", EastingRms},
        {"Northing RMS", NorthingRms},
        {"Elevation RMS", ElevationRms},
        {"Lateral RMS", LateralRms},
        {"Solution status", SolutionStatus},
        {"Antenna height", AntennaHeight},
        {"Antenna height units", AntennaHeightUnits},
        {"Averaging start", AveragingStart},
        {"Averaging end", AveragingEnd},
    };
    return ids;
}

const std::map<CollectedPointsCsv::Column, std::string>& CollectedPointsCsv::columnNames() {
    // The RMS columns have no entry here, so at() with one of their ids throws;
    // appendMissingColumns therefore searches columnIds instead.
    static const std::map<Column, std::string> names = {
        {Latitude, "Latitude"},
        {Longitude, "Longitude"},
        {EllipsoidalHeight, "Ellipsoidal height"},
        {SolutionStatus, "Solution status"},
        {AntennaHeight, "Antenna height"},
        {AntennaHeightUnits, "Antenna height units"},
        {AveragingStart, "Averaging start"},
        {AveragingEnd, "Averaging end"},
    };
    return names;
}

const std::vector<std::string>& CollectedPointsCsv::recomputedColumnNames() {
    // Listed by header name rather than by id, since "Easting", "Northing" and "Elevation" have no
    // Column id.
    static const std::vector<std::string> names = {
        "Easting", "Northing", "Elevation", "Easting RMS", "Northing RMS", "Elevation RMS", "Lateral RMS",
    };
    return names;
}

double CollectedPointsCsv::toMetres(double value, const std::string& units) {
    // The fraction is exactly 0.3048, the metres in an international foot: 6.5 ft gives 6.5 * 381
    // / 1250 = 1.9812 m. The match is exact, so "FT" leaves the value alone.
    if (units == "ft") return value * 381.0 / 1250.0;
    return value;
}

CollectedPointsCsv::CollectedPointsCsv() : m_document(std::make_unique<Document>()) {}

CollectedPointsCsv::~CollectedPointsCsv() = default;

Result<std::string> CollectedPointsCsv::load(const std::string& path) {
    // Both Open failures return before the table is touched, so one loaded earlier stays usable.
    Result<std::string> opened = checkReadable(path);
    if (!opened.ok()) {
        m_loadFailure = LoadFailure::Open;
        return opened;
    }
    // Read through a descriptor checked to be a regular file: the path may
    // have become a FIFO since it was looked at.
    std::string reason;
    const std::optional<std::string> content = readInputFile(path, kMaxPointsFileBytes, &reason);
    if (!content) {
        m_loadFailure = LoadFailure::Open;
        return makeResult(Status::Error, path, fmt::format("Can't read the collected points file: {}", reason));
    }
    m_loadFailure = LoadFailure::None;
    m_missingRequired.clear();

    const std::string& bytes = *content;
    // Positions of an earlier load must not point into the new table.
    m_columnIndex.clear();
    m_document->parse(bytes);

    // A file without rows passes isFormatValid, as there is no row to compare, and is caught by
    // the next check. On a corrupted file the parsed rows stay in the document with no column
    // resolved, so access by column id throws.
    if (m_document->unterminatedQuote || !isFormatValid()) {
        m_loadFailure = LoadFailure::Corrupted;
        return makeResult(Status::Error, path, std::string(CORRUPTED));
    }
    // Nothing at all is no table with columns missing.
    if (m_document->rows.empty()) {
        m_loadFailure = LoadFailure::Empty;
        return makeResult(Status::Error, path, std::string(EMPTY));
    }
    // Must come first: hasRequiredColumns and addMissingColumns read m_columnIndex with at(),
    // which throws for an id without an entry.
    resolveColumns();
    if (!hasRequiredColumns()) {
        // Taken before clear() destroys the header. The returned name is a string literal, so it
        // outlives the rows.
        const char* separator = otherSeparator(m_document->rows.front());
        m_document->clear();
        m_loadFailure = LoadFailure::MissingColumns;
        std::string names;
        for (const std::string& name : m_missingRequired) names += (names.empty() ? "\"" : ", \"") + name + "\"";
        std::string message = fmt::format("{} (missing {})", MISSING_REQUIRED, names);
        if (separator) message += fmt::format("; its header separates its columns by {}, not by commas", separator);
        return makeResult(Status::Error, path, message);
    }
    clearRecomputedColumns();
    addMissingColumns();
    return makeResult(Status::Ok, path);
}

Result<std::string> CollectedPointsCsv::save(const std::string& path) {
    std::fstream stream;
    Result<std::string> opened = openFile(path, FileMode::Write, stream);
    if (!opened.ok()) return opened;

    const std::string bytes = m_document->serialise();
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    stream.close();  // flushes: a full disk shows here
    // An error from write() stays set through close(), so this one test covers both.
    if (stream.fail()) return makeResult(Status::Error, path, fmt::format("Can't write file '{}'", path));
    return makeResult(Status::Ok, path);
}

std::size_t CollectedPointsCsv::rowCount() const {
    // The subtraction is skipped for an empty table, where it would wrap round to a huge count.
    return m_document->rows.empty() ? 0 : m_document->rows.size() - 1;
}

bool CollectedPointsCsv::isFormatValid() const {
    const std::size_t columns = m_document->columnCount();
    // Later steps such as clearRecomputedColumns index rows by header position without a bounds
    // check, so a short row let through here would mean access past its end.
    for (std::size_t r = 1; r < m_document->rows.size(); ++r) {
        if (m_document->rows[r].size() != columns) return false;
    }
    return true;
}

void CollectedPointsCsv::resolveColumns() {
    // Each id in columnIds gets an entry, -1 if the header lacks its name. The header cell must
    // match the name exactly, case and spaces included.
    for (const auto& [name, id] : columnIds()) {
        const auto found = m_document->namePosition.find(name);
        m_columnIndex[id] =
            found == m_document->namePosition.end() ? -1 : static_cast<int64_t>(found->second);
    }
}

bool CollectedPointsCsv::hasRequiredColumns() {
    m_missingRequired.clear();
    for (Column id : {AveragingStart, AveragingEnd, AntennaHeight}) {
        if (m_columnIndex.at(id) == -1) m_missingRequired.push_back(columnNames().at(id));
    }
    return m_missingRequired.empty();
}

// Emptied RMS cells read as NaN until a setter fills them, so old results cannot be taken for new
// ones. Where a header name occurs twice, only the last such column is emptied.
void CollectedPointsCsv::clearRecomputedColumns() {
    for (const std::string& name : recomputedColumnNames()) {
        const auto found = m_document->namePosition.find(name);
        if (found == m_document->namePosition.end()) continue;
        for (std::size_t r = 1; r < m_document->rows.size(); ++r) m_document->rows[r][found->second].clear();
    }
}

void CollectedPointsCsv::addMissingColumns() {
    for (Column id : {Latitude, Longitude, EllipsoidalHeight, SolutionStatus}) {
        if (m_columnIndex.at(id) != -1) continue;
        const std::string& name = columnNames().at(id);
        // Taken before the header grows: with 5 columns the new one gets position 5. Each data row
        // then gets an empty cell, which keeps the rows equal in length, and both indexes record
        // the position.
        const std::size_t position = m_document->columnCount();
        m_document->rows.front().push_back(name);
        for (std::size_t r = 1; r < m_document->rows.size(); ++r) m_document->rows[r].emplace_back();
        m_document->namePosition[name] = position;
        m_columnIndex[id] = static_cast<int64_t>(position);
    }
}

void CollectedPointsCsv::appendMissingColumns(const std::vector<Column>& columns) {
    // Calling front() on an empty table would be undefined.
    if (m_document->rows.empty()) return;
    for (Column id : columns) {
        // find is used because the id may have no entry yet. An id listed twice is added once, as
        // the first pass records its position.
        const auto known = m_columnIndex.find(id);
        if (known != m_columnIndex.end() && known->second != -1) continue;
        for (const auto& [name, nameId] : columnIds()) {
            if (nameId != id) continue;
            const std::size_t position = m_document->columnCount();
            m_document->rows.front().push_back(name);
            for (std::size_t r = 1; r < m_document->rows.size(); ++r) m_document->rows[r].emplace_back();
            m_document->namePosition[name] = position;
            m_columnIndex[id] = static_cast<int64_t>(position);
            break;
        }
    }
}

// setCell takes the column first and the row second, the other way round from this method. A row
// past the end is created here as well.
void CollectedPointsCsv::clearCell(std::size_t row, Column column) { setCell(column, row, std::string()); }

// The reference points into the table, so a later load or setter may leave it dangling.
const std::string& CollectedPointsCsv::cell(Column column, std::size_t row) const {
    const int64_t position = m_columnIndex.at(column);
    if (position < 0)
        throw std::out_of_range(fmt::format("the points file has no column {}", static_cast<int>(column)));
    if (row >= rowCount())
        throw std::out_of_range(fmt::format("row {} is past the last row of the points file", row));
    return m_document->rows[row + 1].at(static_cast<std::size_t>(position));
}

// All checks run before the first change, so a failed check leaves the table as it was.
void CollectedPointsCsv::setCell(Column column, std::size_t row, std::string text) {
    const int64_t position = m_columnIndex.at(column);
    if (position < 0)
        throw std::out_of_range(fmt::format("the points file has no column {}", static_cast<int>(column)));
    const std::size_t columns = m_document->columnCount();
    // Matters after a load that failed for missing columns: m_columnIndex still holds positions
    // while the document is empty. Without the check, the rows added below would have no cells to
    // write to.
    if (static_cast<std::size_t>(position) >= columns)
        throw std::out_of_range(fmt::format("column {} is past the header of the points file", position));
    // Keeps row + 2 below from wrapping round.
    if (row >= std::numeric_limits<std::size_t>::max() / 2)
        throw std::out_of_range(fmt::format("row {} is beyond any points file", row));
    // With 3 data rows, writing row 5 resizes the document to 7 rows: the header and data rows 0
    // to 5. Rows 3 and 4 stay empty but have a full set of cells.
    if (row >= rowCount()) {
        // Rows the caller writes past the end are appended empty first.
        m_document->rows.resize(row + 2, std::vector<std::string>(columns));
    }
    m_document->rows[row + 1][static_cast<std::size_t>(position)] = std::move(text);
}

double CollectedPointsCsv::number(Column column, std::size_t row) const {
    return parseNumber(cell(column, row));
}

double CollectedPointsCsv::latitude(std::size_t row) const { return number(Latitude, row); }
double CollectedPointsCsv::longitude(std::size_t row) const { return number(Longitude, row); }
double CollectedPointsCsv::ellipsoidalHeight(std::size_t row) const { return number(EllipsoidalHeight, row); }
double CollectedPointsCsv::eastingRms(std::size_t row) const { return number(EastingRms, row); }
double CollectedPointsCsv::northingRms(std::size_t row) const { return number(NorthingRms, row); }
double CollectedPointsCsv::elevationRms(std::size_t row) const { return number(ElevationRms, row); }
double CollectedPointsCsv::lateralRms(std::size_t row) const { return number(LateralRms, row); }

double CollectedPointsCsv::antennaHeight(std::size_t row) const {
    // Without a units column the unit text is empty, and the height is taken to be in metres
    // already.
    return toMetres(number(AntennaHeight, row), antennaHeightUnits(row));
}

std::string CollectedPointsCsv::antennaHeightUnits(std::size_t row) const {
    // load does not require this column, so its absence gives an empty text here, where cell would
    // throw.
    if (m_columnIndex.at(AntennaHeightUnits) < 0) return {};
    return cell(AntennaHeightUnits, row);
}

std::string CollectedPointsCsv::averagingStart(std::size_t row) const { return cell(AveragingStart, row); }
std::string CollectedPointsCsv::averagingEnd(std::size_t row) const { return cell(AveragingEnd, row); }

std::string CollectedPointsCsv::pointName(std::size_t row) const {
    // "Name" has no Column id and is looked up by header name. Neither a missing column nor a row
    // past the end throws here, so error messages can be built with it.
    const auto found = m_document->namePosition.find(NAME_COLUMN);
    if (found == m_document->namePosition.end() || row >= rowCount()) return {};
    return m_document->rows[row + 1].at(found->second);
}

uint8_t CollectedPointsCsv::solutionStatusOf(std::size_t row) const {
    return qualityFromText(cell(SolutionStatus, row));
}

void CollectedPointsCsv::setLatitude(std::size_t row, double value) {
    // Eight decimals of a degree are about 1.1 mm of latitude. fmt writes a decimal point whatever
    // the program's locale, which matches what parseNumber reads and keeps commas out of the cell.
    setCell(Latitude, row, fmt::format("{:.{}f}", value, 8));
}
void CollectedPointsCsv::setLongitude(std::size_t row, double value) {
    setCell(Longitude, row, fmt::format("{:.{}f}", value, 8));
}
void CollectedPointsCsv::setEllipsoidalHeight(std::size_t row, double value) {
    setCell(EllipsoidalHeight, row, fmt::format("{:.{}f}", value, 3));
}
void CollectedPointsCsv::setSolutionStatus(std::size_t row, uint8_t qualityFlag) {
    setCell(SolutionStatus, row, qualityToText(qualityFlag));
}
// load does not add the RMS columns. Unless the file has them or appendMissingColumns was called
// with their ids, setCell throws std::out_of_range.
void CollectedPointsCsv::setRms(std::size_t row, Column column, double value) {
    setCell(column, row, fmt::format("{:.{}f}", value, 3));
}
void CollectedPointsCsv::setEastingRms(std::size_t row, double value) { setRms(row, EastingRms, value); }
void CollectedPointsCsv::setNorthingRms(std::size_t row, double value) { setRms(row, NorthingRms, value); }
void CollectedPointsCsv::setElevationRms(std::size_t row, double value) { setRms(row, ElevationRms, value); }
void CollectedPointsCsv::setLateralRms(std::size_t row, double value) { setRms(row, LateralRms, value); }

}  // namespace stopngo
}  // namespace daravowrapper
