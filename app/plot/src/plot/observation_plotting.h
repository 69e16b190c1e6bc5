// Helpers the observation plots and the observation exports share: the
// selected signal code, the satellite index of an observation set, the
// geometry-free slip test, the elevation mask test, epochs and DOPs.
#pragma once

#include <QByteArray>

#include <vector>

#include "common/observations.h"
#include "nav/navdata.h"

class Plot;
class QComboBox;

namespace plotting {

// Code text of an observation-type selector ("L1C" -> "1C", "L1" -> "1"),
// at most 32 bytes. With allIsEmpty the first entry ("ALL") gives an empty
// text (every slot matches); otherwise it gives "LL", which matches none.
QByteArray selectedSignalCode(const QComboBox* selector, bool allIsEmpty);
// Whether the code text of an observation code contains the wanted text
// (an empty text matches every code).
bool signalMatches(uint8_t code, const QByteArray& wanted);
// First signal slot (0..5) whose code matches, -1 when none.
int matchingSlot(const satobs_t& obs, const QByteArray& wanted);

// Indexes of each satellite's observations in set order, so that walking
// one satellite does not walk the whole set.
class SatelliteObservations {
public:
    struct Range {
        const int* first;
        const int* last;
        const int* begin() const { return first; }
        const int* end() const { return last; }
    };
    explicit SatelliteObservations(const obsset_t& obs);
    // Observations of satellite sat (1..MAX_SAT).
    Range of(int sat) const {
        return {index.data() + first[static_cast<size_t>(sat)], index.data() + first[static_cast<size_t>(sat) + 1]};
    }

private:
    std::vector<int> first;  // start of each satellite's indexes (by number), then the total
    std::vector<int> index;
};

// Geometry-free cycle-slip test of an observation: L1 l1 - L2 l2 (m) with
// the satellite's own wavelengths of slots 0 and 1 against the satellite's
// previous value; a slip when they differ by more than 0.1 m. Observations
// without both carriers or wavelengths, and GLONASS, are not tested (false,
// previous unchanged); otherwise previous takes the new value.
bool geometryFreeSlip(const satobs_t& obs, const navdata_t* nav, double& previous);

// Whether observation i is at or above the elevation mask (and the mask by
// azimuth when that is on).
bool passesElevationMask(const Plot& plot, int i);

// Usable satellites of epoch `epoch` (an entry of IndexObs that starts an
// epoch): not excluded, selected when useSelection, above the masks. Their
// azimuth/elevation pairs go to pairs (any number), the DOPs {G, P, H, V}
// to dop (0 with fewer than four); returns their number.
int epochDops(const Plot& plot, int epoch, bool useSelection, std::vector<double>& pairs, double* dop);

// First observation of the current epoch (ObsIndex), -1 when there is none.
int currentEpochStart(const Plot& plot);

}  // namespace plotting
