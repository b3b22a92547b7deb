#include "scan/bound_tables.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>

namespace {

std::size_t power(std::size_t base, int e) {
    std::size_t r = 1;
    for (int t = 0; t < e; ++t) r *= base;
    return r;
}

double maxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Small deterministic generator for the sampled windows.
struct SplitMix {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// Mean over the letters a, c, g, t of a per-position table: the value a random window gets.
double meanOverBases(const std::vector<double>& v, const alphabet::LetterCode& code) {
    double s = 0.0;
    for (char b : alphabet::kBases) s += v[code[b]];
    return s / 4;
}

// The terms merged: single-position terms into one table per position, terms over the same
// tuple of positions into one table (in the order the chains visit them).
struct MergedTerms {
    std::vector<std::vector<double>> single;
    std::vector<ScoreTerm> tuples;
};

MergedTerms mergeTerms(std::vector<ScoreTerm>& terms, int L, int R) {
    MergedTerms merged;
    merged.single.assign(L, std::vector<double>(R, 0.0));
    std::map<std::vector<int>, std::size_t> tupleAt;
    for (ScoreTerm& t : terms) {
        if (t.pos.size() == 1) {
            std::vector<double>& g = merged.single[t.pos[0]];
            for (int c = 0; c < R; ++c) g[c] += t.val[c];
            continue;
        }
        auto [it, fresh] = tupleAt.try_emplace(t.pos, merged.tuples.size());
        if (fresh) merged.tuples.push_back(std::move(t));
        else
            for (std::size_t e = 0; e < t.val.size(); ++e) merged.tuples[it->second].val[e] += t.val[e];
    }
    return merged;
}

// Gathers the terms into tables over at most kGroupPositions window positions each, indexed by
// the packed letters a, c, g, t of those positions, with `constant` the part that depends on no
// letter. False when a term spans more positions than a table may.
bool buildGroups(const std::vector<std::vector<double>>& single, const std::vector<ScoreTerm>& tuples,
                 const alphabet::LetterCode& code, int R, std::vector<BoundTables::Group>& groups,
                 std::vector<double>& values, double& constant) {
    constexpr int G = BoundTables::kGroupPositions;
    const int L = static_cast<int>(single.size());
    // Members of each group: tuple indices and single positions.
    struct Members {
        std::vector<int> pos;   // sorted
        std::vector<std::size_t> tuples;
        std::vector<int> singles;
    };
    std::vector<Members> members;
    auto unionSize = [](const std::vector<int>& a, const std::vector<int>& b) {
        std::vector<int> u = a;
        for (int p : b)
            if (std::find(u.begin(), u.end(), p) == u.end()) u.push_back(p);
        std::sort(u.begin(), u.end());
        return u;
    };
    // Tuples one after another along the chain: neighbours share all but one position.
    for (std::size_t t = 0; t < tuples.size(); ++t) {
        std::vector<int> distinct = unionSize({}, tuples[t].pos);
        if (!members.empty()) {
            std::vector<int> u = unionSize(members.back().pos, distinct);
            if (static_cast<int>(u.size()) <= G) {
                members.back().pos = u;
                members.back().tuples.push_back(t);
                continue;
            }
        }
        if (static_cast<int>(distinct.size()) > G) return false;
        members.push_back({distinct, {t}, {}});
    }
    constant = 0.0;
    std::vector<int> loose;
    for (int p = 0; p < L; ++p) {
        const std::vector<double>& g = single[p];
        const double top = *std::max_element(g.begin(), g.end());
        const double low = *std::min_element(g.begin(), g.end());
        if (top == low) {
            constant += top;
            continue;
        }
        bool placed = false;
        for (Members& m : members)
            if (std::find(m.pos.begin(), m.pos.end(), p) != m.pos.end()) {
                m.singles.push_back(p);
                placed = true;
                break;
            }
        if (!placed) loose.push_back(p);
    }
    // Positions not yet covered: into groups with room, then new groups of neighbouring positions.
    for (int p : loose) {
        Members* room = nullptr;
        for (Members& m : members)
            if (static_cast<int>(m.pos.size()) < G && (room == nullptr || m.pos.size() > room->pos.size())) room = &m;
        if (room == nullptr) {
            members.push_back({});
            room = &members.back();
        }
        room->pos = unionSize(room->pos, {p});
        room->singles.push_back(p);
    }

    std::size_t codeOf[4];
    for (int b = 0; b < 4; ++b) codeOf[b] = code[alphabet::kBases[b]];
    groups.clear();
    values.clear();
    for (const Members& m : members) {
        BoundTables::Group g;
        g.size = static_cast<int>(m.pos.size());
        for (int s = 0; s < g.size; ++s) {
            g.pos[s] = m.pos[s];
            g.mask |= std::uint64_t{3} << (2 * m.pos[s]);
        }
        const std::size_t used = power(4, g.size);
        const std::size_t start = values.size();
        auto rank = [&](int p) { return static_cast<int>(std::find(m.pos.begin(), m.pos.end(), p) - m.pos.begin()); };
        for (std::size_t key = 0; key < used; ++key) {
            auto letter = [&](int p) { return codeOf[(key >> (2 * rank(p))) & 3]; };
            double v = 0.0;
            for (std::size_t t : m.tuples) {
                std::size_t idx = 0;
                for (int p : tuples[t].pos) idx = idx * static_cast<std::size_t>(R) + letter(p);
                v += tuples[t].val[idx];
            }
            for (int p : m.singles) v += single[p][letter(p)];
            values.push_back(v);
        }
        for (std::size_t key = used; key < BoundTables::kGroupEntries; ++key)
            values.push_back(values[start + key % used]);
        groups.push_back(g);
    }
    return true;
}

}  // namespace

// The bound split into steps over one position each (most telling first) and residuals over
// several, with the part that depends on no letter and the magnitude of what was derived.
struct BoundTables::Split {
    struct Step {
        int pos;
        double top;
        double deficit;
    };
    struct Residual {
        std::vector<int> pos;
        std::vector<double> val;
        double top;
        double deficit;
    };
    std::vector<Step> steps;
    std::vector<Residual> residuals;
    double constant = 0.0;
    double derived = 0.0;
};

namespace {

using Split = BoundTables::Split;

// Splits every tuple: the largest value for each letter of one slot after another goes to that
// slot's position; what is left (never above its maximum) stays as a residual, ranked by its
// expected shortfall on windows of random bases.
void splitTuples(std::vector<ScoreTerm>& tuples, std::vector<std::vector<double>>& single,
                 const alphabet::LetterCode& code, int R, Split& split) {
    for (ScoreTerm& tuple : tuples) {
        const std::vector<int>& pos = tuple.pos;
        std::vector<double>& val = tuple.val;
        const int slots = static_cast<int>(pos.size());
        for (int s = 0; s < slots; ++s) {
            const std::size_t below = power(R, slots - 1 - s);
            std::vector<double> h(R, -HUGE_VAL);
            for (std::size_t e = 0; e < val.size(); ++e) {
                const int c = static_cast<int>((e / below) % R);
                h[c] = std::max(h[c], val[e]);
            }
            for (std::size_t e = 0; e < val.size(); ++e) val[e] -= h[(e / below) % R];
            for (int c = 0; c < R; ++c) single[pos[s]][c] += h[c];
        }
        const double top = *std::max_element(val.begin(), val.end());
        const double low = *std::min_element(val.begin(), val.end());
        if (low == top) {
            split.constant += top;
            continue;
        }
        double mean = 0.0;
        const std::size_t combos = power(4, slots);
        for (std::size_t e = 0; e < combos; ++e) {
            std::size_t key = 0, rest = e;
            for (int s = 0; s < slots; ++s) {
                key = key * R + code[alphabet::kBases[rest % 4]];
                rest /= 4;
            }
            mean += val[key];
        }
        mean /= static_cast<double>(combos);
        split.residuals.push_back({pos, val, top, top - mean});
    }
}

// Steps: the positions whose table is not constant, most telling (largest expected shortfall)
// first; then the residuals in the same order.
void rankSteps(const std::vector<std::vector<double>>& single, const alphabet::LetterCode& code, Split& split) {
    for (int p = 0; p < static_cast<int>(single.size()); ++p) {
        const std::vector<double>& g = single[p];
        const double top = *std::max_element(g.begin(), g.end());
        const double low = *std::min_element(g.begin(), g.end());
        split.derived += maxAbs(g);
        if (top == low) {
            split.constant += top;
            continue;
        }
        split.steps.push_back({p, top, top - meanOverBases(g, code)});
    }
    std::stable_sort(split.steps.begin(), split.steps.end(),
                     [](const Split::Step& a, const Split::Step& b) { return a.deficit > b.deficit; });
    std::stable_sort(split.residuals.begin(), split.residuals.end(),
                     [](const Split::Residual& a, const Split::Residual& b) { return a.deficit > b.deficit; });
    for (const Split::Residual& r : split.residuals) split.derived += maxAbs(r.val);
    split.derived += std::fabs(split.constant);
}

}  // namespace

BoundTables::BoundTables(const WindowScore& score, double cutoff) : width_(score.width()) {
    std::vector<ScoreTerm> terms;
    alphabet::LetterCode code;
    double magnitude = 0.0;
    if (!score.terms(terms, code, magnitude)) return;
    radix_ = code.radix();
    setReadingCodes(code);
    MergedTerms merged = mergeTerms(terms, width_, radix_);

    double packedMagnitude = 0.0;
    double packedConstant = 0.0;
    std::vector<double> groupVal;
    const bool packed = width_ >= 1 && width_ <= 32 &&
                        buildGroups(merged.single, merged.tuples, code, radix_, groups_, groupVal, packedConstant);
    if (packed) packedMagnitude = maxAbs(groupVal) * static_cast<double>(groups_.size()) + std::fabs(packedConstant);

    Split split;
    splitTuples(merged.tuples, merged.single, code, radix_, split);
    rankSteps(merged.single, code, split);
    layOut(split, merged.single);

    // The sums here and the exact scoring add the same values in other orders and groupings;
    // their difference stays far below this margin.
    const double margin = 1e-9 * (magnitude + split.derived + packedMagnitude + 1.0);
    if (packed) quantizeGroups(groupVal, cutoff - margin - packedConstant);
    setNeeds(split, cutoff - margin - split.constant);
    chooseFirstPass(code);
    usable_ = true;
}

void BoundTables::setReadingCodes(const alphabet::LetterCode& code) {
    for (int b = 0; b < 256; ++b) {
        straightCode_[b] = static_cast<std::uint8_t>(code[alphabet::kLowerCase[b]]);
        complementCode_[b] = static_cast<std::uint8_t>(code[alphabet::kComplement[b]]);
    }
}

void BoundTables::layOut(const Split& split, const std::vector<std::vector<double>>& single) {
    for (const Split::Step& s : split.steps) {
        stepPos_.push_back(s.pos);
        stepVal_.insert(stepVal_.end(), single[s.pos].begin(), single[s.pos].end());
        for (int b = 0; b < 256; ++b) byteStraight_.push_back(single[s.pos][straightCode_[b]]);
        for (int b = 0; b < 256; ++b) byteComp_.push_back(single[s.pos][complementCode_[b]]);
    }
    for (const Split::Residual& r : split.residuals) {
        resPos_.insert(resPos_.end(), r.pos.begin(), r.pos.end());
        resFirst_.push_back(static_cast<int>(resPos_.size()));
        resOffset_.push_back(resVal_.size());
        resVal_.insert(resVal_.end(), r.val.begin(), r.val.end());
    }
}

// need(t) = threshold less the largest value the evaluations after the first t can still add.
void BoundTables::setNeeds(const Split& split, double threshold) {
    const int total = static_cast<int>(split.steps.size() + split.residuals.size());
    std::vector<double> tops;
    for (const Split::Step& s : split.steps) tops.push_back(s.top);
    for (const Split::Residual& r : split.residuals) tops.push_back(r.top);
    need_.assign(total + 1, threshold);
    double rest = 0.0;
    for (int t = total - 1; t >= 0; --t) {
        rest += tops[t];
        need_[t] = threshold - rest;
    }
}

// First pass length: the share of windows of random bases still standing after t steps,
// against the cost of a step over every window and of the later work on those standing.
void BoundTables::chooseFirstPass(const alphabet::LetterCode& code) {
    const int nSteps = stepCount();
    firstPass_ = std::min(nSteps, kMaxFirstPass);
    if (nSteps == 0) return;
    constexpr int kSamples = 2048;
    std::vector<int> standing(nSteps + 1, 0);
    SplitMix rng{0x5EED};
    for (int n = 0; n < kSamples; ++n) {
        double sum = 0.0;
        for (int t = 0; t < nSteps; ++t) {
            sum += stepVal_[static_cast<std::size_t>(t) * radix_ + code[alphabet::kBases[rng.next() & 3]]];
            if (sum >= need_[t + 1]) ++standing[t + 1];
        }
    }
    const double later = 40.0 + 2.0 * width_;
    double best = HUGE_VAL;
    for (int t = 1; t <= std::min(nSteps, kMaxFirstPass); ++t) {
        const double cost = t + later * standing[t] / kSamples;
        if (cost < best) {
            best = cost;
            firstPass_ = t;
        }
    }
}

namespace {

// Values rounded up to whole units of a power of two, the largest value of every table within
// a quarter of the signed range of `bits` bits so that none is rounded down, values below the
// range raised to its floor (which keeps every sum an upper bound); and the threshold in the
// same units: an integer sum below it means a real sum below `need`.
struct Quantized {
    std::vector<std::int32_t> q;
    std::int32_t need = 0;
};

Quantized quantize(const std::vector<double>& values, std::size_t groups, std::size_t entries, double need,
                   int bits) {
    double top = 1e-6;
    for (std::size_t g = 0; g < groups; ++g) {
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(g * entries);
        top = std::max(top, std::fabs(*std::max_element(first, first + static_cast<std::ptrdiff_t>(entries))));
    }
    const double unit = std::ldexp(1.0, std::ilogb(std::ldexp(top, -(bits - 2))) + 1);
    const double lowest = -std::ldexp(1.0, bits - 1);
    Quantized out;
    out.q.resize(values.size());
    for (std::size_t e = 0; e < values.size(); ++e)
        out.q[e] = static_cast<std::int32_t>(std::max(std::ceil(values[e] / unit), lowest));
    // Sums stay within 64 tables of 2^15 units.
    const double x = need / unit;
    constexpr double kFar = 1073741824.0;
    if (std::isnan(x) || x > kFar) out.need = static_cast<std::int32_t>(kFar);
    else if (x < -kFar) out.need = -static_cast<std::int32_t>(kFar);
    else out.need = static_cast<std::int32_t>(std::ceil(x));
    return out;
}

}  // namespace

void BoundTables::quantizeGroups(const std::vector<double>& values, double need) {
    const std::size_t groups = groups_.size();
    if (groups > 64) return;
    const Quantized wide = quantize(values, groups, kGroupEntries, need, 16);
    groupQ_.assign(wide.q.begin(), wide.q.end());
    packedNeed_ = wide.need;

    // Pairs: a value and the value of the complemented letters side by side in the two halves of
    // 32 bits, each biased to be non-negative and narrow enough that the sums over all tables
    // never carry from one half into the other.
    int bits = 16;
    while ((std::size_t{1} << (16 - bits)) < std::max<std::size_t>(groups, 1)) --bits;
    const Quantized narrow = quantize(values, groups, kGroupEntries, need, bits);
    const std::int64_t bias = std::int64_t{1} << (bits - 1);
    pairQ_.resize(values.size());
    for (std::size_t g = 0; g < groups; ++g)
        for (std::uint32_t k = 0; k < kGroupEntries; ++k) {
            const std::size_t at = g * kGroupEntries;
            const auto lo = static_cast<std::uint32_t>(narrow.q[at + k] + bias);
            const auto hi = static_cast<std::uint32_t>(narrow.q[at + (k ^ (kGroupEntries - 1))] + bias);
            pairQ_[at + k] = lo | (hi << 16);
        }
    const std::int64_t lane = static_cast<std::int64_t>(narrow.need) + bias * static_cast<std::int64_t>(groups);
    pairNeed_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(lane, 0, 65536));
    packed_ = true;
}
