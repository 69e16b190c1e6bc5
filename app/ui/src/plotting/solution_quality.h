// Solution-quality statistics that cross from the plot window into QML: how
// many epochs of the loaded solution have one quality, and their share.
#pragma once

#include <QMetaType>
#include <QObject>

namespace plotting {

// Epochs of one solution quality in the loaded solution.
struct SolutionQuality {
    Q_GADGET
    Q_PROPERTY(double percentage MEMBER percentage)
    Q_PROPERTY(int number MEMBER number)

public:
    double percentage = 0.0;  // share among all epochs, percent
    int number = 0;           // epochs of this quality
};

}  // namespace plotting

Q_DECLARE_METATYPE(plotting::SolutionQuality)
