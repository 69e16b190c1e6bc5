// A longer job from the same data: a RINEX 2 observation file resampled by
// repeating its epochs, for tests that must act while a job still runs.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace vexal::testing {

// A RINEX 2 observation file with every epoch of `from` written `copies`
// times, 1 / copies s apart (each copy with the measurements of its whole
// second): a job over it takes about `copies` times as long.
inline bool writeDenserObservations(const std::string& from, const std::string& to, int copies) {
    std::ifstream in(from);
    std::ofstream out(to);
    std::string line;
    int types = 0;
    while (std::getline(in, line)) {
        out << line << '\n';
        if (line.find("# / TYPES OF OBSERV") != std::string::npos && line.compare(0, 6, "      ") != 0)
            types = std::stoi(line.substr(0, 6));
        if (line.find("END OF HEADER") != std::string::npos) break;
    }
    if (types <= 0) return false;
    const int linesPerSatellite = (types + 4) / 5;
    while (std::getline(in, line)) {
        if (line.size() < 32) return false;
        const int flag = line[28] - '0';
        const int count = std::stoi(line.substr(29, 3));
        std::vector<std::string> block{line};
        const int more = flag <= 1 ? (count - 1) / 12 + count * linesPerSatellite : count;
        for (int i = 0; i < more && std::getline(in, line); ++i) block.push_back(line);
        const double second = std::stod(block[0].substr(15, 11));
        for (int k = 0; k < (flag <= 1 ? copies : 1); ++k) {
            char field[16];
            std::snprintf(field, sizeof field, "%11.7f", second + double(k) / copies);
            out << block[0].substr(0, 15) << field << block[0].substr(26) << '\n';
            for (size_t i = 1; i < block.size(); ++i) out << block[i] << '\n';
        }
    }
    return bool(out);
}

}  // namespace vexal::testing
