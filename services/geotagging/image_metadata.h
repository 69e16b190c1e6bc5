// What the geotagging job knows about photographs: which files it can tag
// (content detection with libmagic), how a photograph's capture time is read,
// and which metadata properties are written with which texts. Metadata goes
// through Exempi behind the small MetadataEditor interface.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct magic_set;

namespace daravowrapper::geotagging {

// Namespace URIs of the EXIF schema and of DJI's drone schema.
extern const char* const kExifNamespace;
extern const char* const kDroneDjiNamespace;
// The camera namespaces of senseFly and of Pix4D (both written with the
// prefix "Camera"), whose GPSXYAccuracy and GPSZAccuracy give the accuracy
// of the photograph's position in metres.
extern const char* const kSenseflyCameraNamespace;
extern const char* const kPix4dCameraNamespace;

struct TagRecord {
    double latitude = 0.0;       // degrees, north positive
    double longitude = 0.0;      // degrees, east positive
    double height = 0.0;         // m above the ellipsoid
    int64_t time = 0;            // ns since 1970-01-01, UTC
    double eastDeviation = 0.0;  // m
    double northDeviation = 0.0;
    double upDeviation = 0.0;
    uint8_t quality = 0;         // 4 fix, 2 float, 1 single, 0 other
};

struct TagResult {
    int code = 0;  // 0 tagged
    std::string message;
    // Tagged in EXIF only: the XMP packet could not be read (its position
    // tags were overwritten where they stand as text).
    bool exifOnly = false;
    // Why the photograph was not tagged, in plain words ("the JPEG is
    // truncated", ...); empty when it was.
    std::string reason;
};

// Value texts of the written properties.
std::string gpsCoordinateText(double degrees, char positive, char negative);
std::string gpsAltitudeText(double height);
std::string gpsAltitudeRefText(double height);
std::string gpsTimeStampText(int64_t utcNanoseconds);
std::string droneDegreesText(double degrees);
std::string droneAltitudeText(double height);
std::string droneDeviationText(double deviation);
std::string droneFlagText(uint8_t quality);
std::string accuracyText(double metres);

// The horizontal accuracy of a position from its east and north deviations:
// their root mean square, the deviation of either axis when both are alike
// (photogrammetry programs take GPSXYAccuracy so). Metres.
double horizontalAccuracy(double eastDeviation, double northDeviation);

enum class OpenMode : int { ReadOnly = 0, ForUpdate = 1 };

class MetadataEditor {
public:
    virtual ~MetadataEditor() = default;
    virtual bool setProperty(const std::string& ns, const std::string& name, const std::string& value) = 0;
    virtual std::optional<std::string> getProperty(const std::string& ns, const std::string& name) = 0;
    // Removes a property wherever the metadata holds it; true when it is gone
    // (or was never there).
    virtual bool removeProperty(const std::string& ns, const std::string& name) = 0;

    bool hasProperty(const std::string& ns, const std::string& name) { return getProperty(ns, name).has_value(); }
    bool writeLatitude(double latitude);
    bool writeLongitude(double longitude);
    bool writeHeight(double height);
    bool writeTime(int64_t utcNanoseconds);
    bool writeDroneLatitude(double latitude);
    bool writeDroneLongitude(double longitude);
    bool writeDroneLongtitude(double longitude);
    bool writeDroneAltitude(double height);
    bool writeDroneStdLat(double northDeviation);
    bool writeDroneStdLon(double eastDeviation);
    bool writeDroneStdHgt(double upDeviation);
    bool writeDroneFlag(uint8_t quality);
    // GPSXYAccuracy or GPSZAccuracy of a camera namespace: the accuracy when
    // it is known (finite and above 0), else the property is removed, as an
    // accuracy of 0 would claim a perfect position.
    bool writeCameraXYAccuracy(const std::string& ns, double metres);
    bool writeCameraZAccuracy(const std::string& ns, double metres);
};

// Capture time: EXIF DateTimeOriginal as the toolkit gives it (seconds left
// out when they are 0, the fraction of SubSecTimeOriginal joined to it, a
// time-zone offset where the text gives one: the forms parseMetadataDateTime
// of services/results/time_parsing.h reads), ns since 1970-01-01 UTC; a time
// without an offset is taken as UTC. No value when there is none; `problem` then says why.
std::optional<int64_t> getDateTimeOriginal(MetadataEditor& editor, std::string* problem = nullptr);

namespace impl {

class FileMetadataEditor final : public MetadataEditor {
public:
    FileMetadataEditor();
    ~FileMetadataEditor() override;
    FileMetadataEditor(const FileMetadataEditor&) = delete;
    FileMetadataEditor& operator=(const FileMetadataEditor&) = delete;

    // ReadOnly reads the metadata through the toolkit. ForUpdate reads a
    // JPEG photograph (a regular file, not a symbolic link) into memory;
    // false when it is none. Every XMP packet of the file (some hold more
    // than one) is read and changed alike: a property is read from the first
    // packet that holds it and set in, or removed from, every packet that
    // does. A packet whose properties stand more than once is read with the
    // last value of each (as exiftool reads it) and written back so at save.
    // A packet that cannot be read even so is "unreadable": its properties
    // are then found, and changed at save, as text at every place they
    // stand, and nothing else in it changes.
    bool open(const std::string& path, OpenMode mode);
    // Why the last open, change or save failed, in plain words ("it is a
    // symbolic link", "its EXIF block has no room for the GPS fields (64 kB
    // limit)", ...).
    const std::string& problem() const;
    // An XMP packet of the open photograph could not be read.
    bool xmpUnreadable() const;
    void close();
    // Writes the properties set since open into the photograph: EXIF GPS
    // properties into the GPS directory of its EXIF block (with
    // GPSVersionID 2.3.0.0), other properties into the
    // XMP packet where they already stand. Nothing else in the file changes.
    // The new file replaces the old one in one rename once it is on disk and
    // its GPS fields (and packet) read back as written; false otherwise, the
    // photograph then as it was.
    bool save();

    bool setProperty(const std::string& ns, const std::string& name, const std::string& value) override;
    std::optional<std::string> getProperty(const std::string& ns, const std::string& name) override;
    bool removeProperty(const std::string& ns, const std::string& name) override;

private:
    bool openForReading(const std::string& path);
    bool openForUpdate(const std::string& path);

    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace impl

class ImageActor;

enum class ImageType : int { Jpeg = 0 };

class Image {
public:
    Image(std::string path, ImageType type) : m_path(std::move(path)), m_type(type) {}
    virtual ~Image() = default;
    virtual void accept(ImageActor& actor) = 0;
    const std::string& path() const { return m_path; }
    ImageType type() const { return m_type; }

private:
    std::string m_path;
    ImageType m_type;
};

namespace impl {
class JpegImage final : public Image {
public:
    explicit JpegImage(std::string path) : Image(std::move(path), ImageType::Jpeg) {}
    void accept(ImageActor& actor) override;
};
}  // namespace impl

class ImageActor {
public:
    virtual ~ImageActor() = default;
    virtual void visit(impl::JpegImage& image) = 0;
};

namespace impl {

class ImageMetadataReader final : public ImageActor {
public:
    void visit(JpegImage& image) override;
    std::optional<int64_t> captureTime() const { return m_captureTime; }
    // Why there is no capture time, in plain words.
    const std::string& problem() const { return m_problem; }

private:
    std::optional<int64_t> m_captureTime;
    std::string m_problem;
};

// Tags a photograph through a safe update: the new file is written beside
// the photograph and then replaces it, so a failure or a kill never leaves
// the photograph half-written.
class ImageTagger final : public ImageActor {
public:
    explicit ImageTagger(const TagRecord& record) : m_record(record) {}
    void visit(JpegImage& image) override;
    const TagResult& result() const { return m_result; }

private:
    TagRecord m_record;
    TagResult m_result;
};

}  // namespace impl

class ImageFactory {
public:
    static ImageFactory& instance();
    ~ImageFactory();

    // An empty path loads the system database.
    bool setup(const std::string& databasePath);
    std::unique_ptr<Image> create(const std::string& path);
    std::string mimeType(const std::string& path);
    static void readHeader(const std::string& path, std::vector<unsigned char>& buffer);

private:
    ImageFactory() = default;
    std::mutex m_mutex;
    magic_set* m_handle = nullptr;
    bool m_ready = false;
    std::vector<char> m_database;
};

}  // namespace daravowrapper::geotagging
