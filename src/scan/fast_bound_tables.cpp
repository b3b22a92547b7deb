#include "scan/fast_bound_tables.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>

#include "base/alphabet.h"

namespace {

// Tables larger than this (values over all terms) are not enumerated; the scanner then scores
// every reading exactly.
constexpr std::size_t kMaxTermValues = std::size_t{1} << 22;
// Letter codes beyond this make the tuple tables too large to be worth it.
constexpr int kMaxRadix = 64;

// One table over the letters at a tuple of window positions: val[mixed-radix code index], the
// first position most significant.
struct Term {
    std::vector<int> pos;
    std::vector<double> val;
};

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

// Lower-case folding of the record and the complement of a letter.
unsigned char lowerByte(int b) { return static_cast<unsigned char>(alphabet::kLowerCase[b]); }
unsigned char complementByte(int b) { return static_cast<unsigned char>(alphabet::kComplement[b]); }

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

class Builder {
public:
    Builder(const motif_mcmc& model, const motif_bg* bg, int order, bool linear)
        : model_(model), bg_(bg), k_(order), linear_(linear) {}

    // Fills `terms` with the motif's terms (sign +1) and the background's (sign -1); false when
    // no safe bound can be built.
    bool build(std::vector<Term>& terms, std::array<std::uint8_t, 256>& code, int& radix, double& magnitude);

private:
    struct Refs {
        const std::vector<int>* order;
        const std::vector<std::map<char, double>>* letters;
        const std::vector<std::map<std::string, double>>* strings;
    };
    bool motifRefs(Refs& r) const;
    double motifUnseen(std::size_t len) const {
        return len >= 1 && len <= model_.unseenLogProb.size() ? model_.unseenLogProb[len - 1] : -100.0;
    }
    // Motif letter table of ordered index i, and string table of length l (>= 2).
    std::vector<double> motifLetters(const std::vector<std::map<char, double>>& tables, std::size_t i) const;
    std::vector<double> motifStrings(const Refs& r, std::size_t i, int l) const;
    // Background value of the string of codes d[0 .. len-1] at ordered index i.
    double bgValue(int i, const int* d, int len) const;
    void addTerm(std::vector<Term>& terms, std::vector<int> pos, std::vector<double> val) {
        magnitude_ += maxAbs(val);
        terms.push_back({std::move(pos), std::move(val)});
    }

    const motif_mcmc& model_;
    const motif_bg* bg_;
    int k_;
    bool linear_;
    std::array<std::uint8_t, 256> code_{};
    std::vector<int> bgCode_;   // background code of each of our codes
    int R_ = 1;
    double magnitude_ = 0.0;
};

bool Builder::motifRefs(Refs& r) const {
    if (k_ >= 1 && k_ != model_.loadedOrder) {
        if (static_cast<std::size_t>(k_) >= model_.models.size()) return false;
        const motif_mcmc::PModel& m = model_.models[k_];
        r = {&m.positionOrder, &m.letterTables, &m.stringTables};
    } else {
        r = {&model_.positionOrder, &model_.letterTables, &model_.stringTables};
    }
    return true;
}

std::vector<double> Builder::motifLetters(const std::vector<std::map<char, double>>& tables, std::size_t i) const {
    std::vector<double> v(R_, motifUnseen(1));
    if (i < tables.size())
        for (const auto& kv : tables[i]) v[code_[static_cast<unsigned char>(kv.first)]] = kv.second;
    return v;
}

std::vector<double> Builder::motifStrings(const Refs& r, std::size_t i, int l) const {
    if (l == 1) return motifLetters(*r.letters, i);
    std::vector<double> v(power(R_, l), motifUnseen(l));
    if (i < r.strings->size())
        for (const auto& kv : (*r.strings)[i]) {
            if (kv.first.size() != static_cast<std::size_t>(l)) continue;
            std::size_t key = 0;
            for (char ch : kv.first) key = key * R_ + code_[static_cast<unsigned char>(ch)];
            v[key] = kv.second;
        }
    return v;
}

double Builder::bgValue(int i, const int* d, int len) const {
    const bgtables::Compiled& t = bg_->compiledTables();
    const std::size_t st = static_cast<std::size_t>(t.stride);
    const int c0 = bgCode_[d[0]];
    if (len == 1) return t.letterVal[i * st + c0];
    if (t.flat) {
        const std::size_t K1 = static_cast<std::size_t>(t.order) + 1;
        std::size_t key = static_cast<std::size_t>(c0);
        for (int m = 1; m < len; ++m) key = key * st + bgCode_[d[m]];
        return t.flatVal[t.flatOff[i * K1 + (len - 1)] + key];
    }
    std::int32_t node = t.root[i * st + c0];
    for (int m = 1; m < len; ++m) node = t.child[static_cast<std::size_t>(node) * st + bgCode_[d[m]]];
    return t.nodeVal[node];
}

bool Builder::build(std::vector<Term>& terms, std::array<std::uint8_t, 256>& code, int& radix,
                    double& magnitude) {
    const int L = model_.motifLen;
    const int k = k_;
    Refs refs;
    if (k < 0 || !motifRefs(refs)) return false;
    const std::vector<int>& po = *refs.order;
    const int S = static_cast<int>(po.size());
    for (int p : po)
        if (p < 0 || p >= L) return false;
    for (int p : model_.indepPositions)
        if (p < 0 || p >= L) return false;

    // Letter codes: every byte that is (part of) a key some look-up can reach, in byte order;
    // one more code for every other byte.
    std::array<bool, 256> used{};
    for (const auto& t : model_.indepTables)
        for (const auto& kv : t) used[static_cast<unsigned char>(kv.first)] = true;
    for (const auto& t : *refs.letters)
        for (const auto& kv : t) used[static_cast<unsigned char>(kv.first)] = true;
    for (const auto& t : *refs.strings)
        for (const auto& kv : t)
            if (kv.first.size() >= 2 && kv.first.size() <= static_cast<std::size_t>(k) + 1)
                for (char ch : kv.first) used[static_cast<unsigned char>(ch)] = true;
    std::vector<unsigned char> rep;
    if (bg_) {
        const bgtables::Compiled& t = bg_->compiledTables();
        if (!t.ready || t.width != L || k > t.order) return false;
        for (int b = 0; b < 256; ++b)
            if (t.code[b] != 0) used[b] = true;
    }
    int C = 0;
    for (int b = 0; b < 256; ++b)
        if (used[b]) {
            code_[b] = static_cast<std::uint8_t>(C++);
            rep.push_back(static_cast<unsigned char>(b));
        }
    if (C + 1 > kMaxRadix) return false;
    for (int b = 0; b < 256; ++b)
        if (!used[b]) code_[b] = static_cast<std::uint8_t>(C);
    R_ = C + 1;
    if (bg_) {
        bgCode_.assign(R_, 0);
        for (int c = 0; c < C; ++c) bgCode_[c] = bg_->compiledTables().code[rep[c]];
    }

    const std::size_t tuple = power(R_, k + 1);
    const std::size_t termCount =
        model_.indepPositions.size() + static_cast<std::size_t>(S) +
        (bg_ ? bg_->compiledTables().indepPos.size() + static_cast<std::size_t>(bg_->compiledTables().depCount) : 0);
    if (tuple > kMaxTermValues || termCount * tuple > kMaxTermValues) return false;

    // Motif terms.
    for (std::size_t u = 0; u < model_.indepPositions.size(); ++u)
        addTerm(terms, {model_.indepPositions[u]}, motifLetters(model_.indepTables, u));
    const std::size_t Rs = static_cast<std::size_t>(R_);
    for (int i = 0; i < S; ++i) {
        if (k == 0) {
            addTerm(terms, {po[i]}, motifLetters(*refs.letters, i));
            continue;
        }
        if (linear_ && i + k > S - 1) continue;
        std::vector<int> pos(k + 1);
        for (int m = 0; m <= k; ++m) pos[m] = linear_ ? po[i + m] : po[(i + m) % S];
        std::vector<double> top = motifStrings(refs, i, k + 1);
        magnitude_ += maxAbs(top);
        if (!linear_ || i > 0) {
            const std::vector<double> sub = motifStrings(refs, i, k);
            magnitude_ += maxAbs(sub);
            for (std::size_t key = 0; key < tuple; ++key) top[key] = top[key] - sub[key / Rs];
        }
        addTerm(terms, std::move(pos), std::move(top));
    }

    // Background terms, subtracted.
    if (bg_) {
        const bgtables::Compiled& t = bg_->compiledTables();
        const std::size_t st = static_cast<std::size_t>(t.stride);
        for (std::size_t u = 0; u < t.indepPos.size(); ++u) {
            std::vector<double> v(R_);
            for (int c = 0; c < R_; ++c) v[c] = -t.indepVal[u * st + bgCode_[c]];
            addTerm(terms, {t.indepPos[u]}, std::move(v));
        }
        const int Sb = t.depCount;
        const std::size_t K1 = static_cast<std::size_t>(t.order) + 1;
        std::vector<int> d(k + 1);
        for (int i = 0; i < Sb; ++i) {
            if (k == 0) {
                std::vector<double> v(R_);
                for (int c = 0; c < R_; ++c) v[c] = -t.letterVal[i * st + bgCode_[c]];
                addTerm(terms, {t.depPos[i]}, std::move(v));
                continue;
            }
            if (linear_ && i + k > Sb - 1) continue;
            std::vector<int> pos(k + 1);
            for (int m = 0; m <= k; ++m) pos[m] = linear_ ? t.depPos[i + m] : t.ring[i * K1 + m];
            std::vector<double> v(tuple);
            double topMax = 0.0, subMax = 0.0;
            for (std::size_t key = 0; key < tuple; ++key) {
                std::size_t rest = key;
                for (int m = k; m >= 0; --m) {
                    d[m] = static_cast<int>(rest % Rs);
                    rest /= Rs;
                }
                double x = bgValue(i, d.data(), k + 1);
                topMax = std::max(topMax, std::fabs(x));
                if (!linear_ || i > 0) {
                    const double s = bgValue(i, d.data(), k);
                    subMax = std::max(subMax, std::fabs(s));
                    x = x - s;
                }
                v[key] = -x;
            }
            magnitude_ += topMax + subMax;
            addTerm(terms, std::move(pos), std::move(v));
        }
    }

    for (const Term& t : terms)
        for (double x : t.val)
            if (!std::isfinite(x)) return false;
    if (!(magnitude_ < 1e250)) return false;
    code = code_;
    radix = R_;
    magnitude = magnitude_;
    return true;
}

// Mean over the letters a, c, g, t of a per-position table: the value a random window gets.
double meanOverBases(const std::vector<double>& v, const std::array<std::uint8_t, 256>& code) {
    double s = 0.0;
    for (char b : {'a', 'c', 'g', 't'}) s += v[code[static_cast<unsigned char>(b)]];
    return s / 4;
}

// Gathers the terms into tables over at most kGroupPositions window positions each, indexed by
// the packed letters a, c, g, t of those positions, with `constant` the part that depends on no
// letter. False when a term spans more positions than a table may.
bool buildGroups(const std::vector<std::vector<double>>& single, const std::vector<Term>& tuples,
                 const std::array<std::uint8_t, 256>& code, int R, std::vector<fast_bound_tables::Group>& groups,
                 std::vector<double>& values, double& constant) {
    constexpr int G = fast_bound_tables::kGroupPositions;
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

    const unsigned char bases[4] = {'a', 'c', 'g', 't'};
    std::size_t codeOf[4];
    for (int b = 0; b < 4; ++b) codeOf[b] = code[bases[b]];
    groups.clear();
    values.clear();
    for (const Members& m : members) {
        fast_bound_tables::Group g;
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
        for (std::size_t key = used; key < fast_bound_tables::kGroupEntries; ++key)
            values.push_back(values[start + key % used]);
        groups.push_back(g);
    }
    return true;
}

}  // namespace

fast_bound_tables::fast_bound_tables(const motif_mcmc& model, const motif_bg* bg, int order, bool linear,
                                     double cutoff) {
    width_ = std::max(model.motifLen, 0);
    std::vector<Term> terms;
    std::array<std::uint8_t, 256> code{};
    double magnitude = 0.0;
    Builder builder(model, bg, order, linear);
    if (!builder.build(terms, code, radix_, magnitude)) return;
    const int R = radix_;
    const int L = width_;
    for (int b = 0; b < 256; ++b) {
        straightCode_[b] = code[lowerByte(b)];
        complementCode_[b] = code[complementByte(b)];
    }

    // Merge: single-position terms into one table per position, tuples over the same positions
    // into one table.
    std::vector<std::vector<double>> single(L, std::vector<double>(R, 0.0));
    std::vector<Term> tuples;   // in the order the chains visit them
    std::map<std::vector<int>, std::size_t> tupleAt;
    for (Term& t : terms) {
        if (t.pos.size() == 1) {
            std::vector<double>& g = single[t.pos[0]];
            for (int c = 0; c < R; ++c) g[c] += t.val[c];
            continue;
        }
        auto [it, fresh] = tupleAt.try_emplace(t.pos, tuples.size());
        if (fresh) tuples.push_back(std::move(t));
        else
            for (std::size_t e = 0; e < t.val.size(); ++e) tuples[it->second].val[e] += t.val[e];
    }
    double packedMagnitude = 0.0;
    double packedConstant = 0.0;
    std::vector<double> groupVal;
    const bool packed = L >= 1 && L <= 32 && buildGroups(single, tuples, code, R, groups_, groupVal, packedConstant);
    if (packed) packedMagnitude = maxAbs(groupVal) * static_cast<double>(groups_.size()) + std::fabs(packedConstant);

    // Split every tuple: the largest value for each letter of one slot after another goes to that
    // slot's position; what is left (never above its maximum) stays as a residual.
    double constant = 0.0;
    struct Residual {
        std::vector<int> pos;
        std::vector<double> val;
        double top;
        double deficit;
    };
    std::vector<Residual> residuals;
    for (Term& tuple : tuples) {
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
            constant += top;
            continue;
        }
        // Expected shortfall on windows of random bases, for the order of evaluation.
        double mean = 0.0;
        const unsigned char bases[4] = {'a', 'c', 'g', 't'};
        const std::size_t combos = power(4, slots);
        for (std::size_t e = 0; e < combos; ++e) {
            std::size_t key = 0, rest = e;
            for (int s = 0; s < slots; ++s) {
                key = key * R + code[bases[rest % 4]];
                rest /= 4;
            }
            mean += val[key];
        }
        mean /= static_cast<double>(combos);
        residuals.push_back({pos, val, top, top - mean});
    }

    // Steps: positions whose table is not constant, most telling (largest expected shortfall) first.
    struct Step {
        int pos;
        double top;
        double deficit;
    };
    std::vector<Step> steps;
    double derived = 0.0;
    for (int p = 0; p < L; ++p) {
        const std::vector<double>& g = single[p];
        const double top = *std::max_element(g.begin(), g.end());
        const double low = *std::min_element(g.begin(), g.end());
        derived += maxAbs(g);
        if (top == low) {
            constant += top;
            continue;
        }
        steps.push_back({p, top, top - meanOverBases(g, code)});
    }
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.deficit > b.deficit; });
    std::stable_sort(residuals.begin(), residuals.end(),
                     [](const Residual& a, const Residual& b) { return a.deficit > b.deficit; });
    for (const Residual& r : residuals) derived += maxAbs(r.val);
    derived += std::fabs(constant);

    for (const Step& s : steps) {
        stepPos_.push_back(s.pos);
        stepVal_.insert(stepVal_.end(), single[s.pos].begin(), single[s.pos].end());
        for (int b = 0; b < 256; ++b) byteStraight_.push_back(single[s.pos][straightCode_[b]]);
        for (int b = 0; b < 256; ++b) byteComp_.push_back(single[s.pos][complementCode_[b]]);
    }
    for (Residual& r : residuals) {
        resPos_.insert(resPos_.end(), r.pos.begin(), r.pos.end());
        resFirst_.push_back(static_cast<int>(resPos_.size()));
        resOffset_.push_back(resVal_.size());
        resVal_.insert(resVal_.end(), r.val.begin(), r.val.end());
    }

    // The sums here and the exact scoring add the same values in other orders and groupings;
    // their difference stays far below this margin.
    const double margin = 1e-9 * (magnitude + derived + packedMagnitude + 1.0);
    if (packed) quantizeGroups(groupVal, cutoff - margin - packedConstant);
    const double threshold = cutoff - margin - constant;
    const int total = static_cast<int>(steps.size() + residuals.size());
    std::vector<double> tops;
    for (const Step& s : steps) tops.push_back(s.top);
    for (const Residual& r : residuals) tops.push_back(r.top);
    need_.assign(total + 1, threshold);
    double rest = 0.0;
    for (int t = total - 1; t >= 0; --t) {
        rest += tops[t];
        need_[t] = threshold - rest;
    }

    // First pass length: the share of windows of random bases still standing after t steps,
    // against the cost of a step over every window and of the later work on those standing.
    const int nSteps = static_cast<int>(steps.size());
    firstPass_ = std::min(nSteps, kMaxFirstPass);
    if (nSteps > 0) {
        constexpr int kSamples = 2048;
        std::vector<int> standing(nSteps + 1, 0);
        SplitMix rng{0x5EED};
        const unsigned char bases[4] = {'a', 'c', 'g', 't'};
        for (int n = 0; n < kSamples; ++n) {
            double sum = 0.0;
            for (int t = 0; t < nSteps; ++t) {
                sum += stepVal_[static_cast<std::size_t>(t) * R + code[bases[rng.next() & 3]]];
                if (sum >= need_[t + 1]) ++standing[t + 1];
            }
        }
        const double later = 40.0 + 2.0 * L;
        double best = HUGE_VAL;
        for (int t = 1; t <= std::min(nSteps, kMaxFirstPass); ++t) {
            const double cost = t + later * standing[t] / kSamples;
            if (cost < best) {
                best = cost;
                firstPass_ = t;
            }
        }
    }
    usable_ = true;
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

void fast_bound_tables::quantizeGroups(const std::vector<double>& values, double need) {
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
