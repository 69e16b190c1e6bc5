// Two doubles side by side, for loops that run across independent outputs
// (rows of a product, elements of a column update). Each lane is rounded as
// the scalar operation would be: the baseline instruction set has no fused
// multiply-add and nothing is reassociated, so every output keeps its own
// order of operations and its exact value on any machine.
#pragma once

#include <cstring>

namespace lanes {

#if defined(__GNUC__)
typedef double pair_t __attribute__((vector_size(16)));
inline pair_t splat(double a) { return pair_t{a, a}; }
inline double lane(pair_t v, int k) { return v[k]; }
#else
struct pair_t {
    double v[2];
    double operator[](int k) const { return v[k]; }
    double& operator[](int k) { return v[k]; }
};
inline pair_t operator+(pair_t a, pair_t b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline pair_t operator-(pair_t a, pair_t b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline pair_t operator*(pair_t a, pair_t b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline pair_t operator/(pair_t a, pair_t b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}}; }
inline pair_t& operator+=(pair_t& a, pair_t b) { return a = a + b; }
inline pair_t& operator-=(pair_t& a, pair_t b) { return a = a - b; }
inline pair_t splat(double a) { return {{a, a}}; }
inline double lane(pair_t v, int k) { return v.v[k]; }
#endif

inline pair_t load2(const double* p) {
    pair_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store2(double* p, pair_t v) { std::memcpy(p, &v, sizeof v); }
inline pair_t make2(double a, double b) {
    pair_t v = splat(a);
    v[1] = b;
    return v;
}

}  // namespace lanes
