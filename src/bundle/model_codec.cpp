#include "bundle/model_codec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Each model's fields are listed once, in file order; writing and reading walk the same list.

template <typename PModel, typename Field>
void orderFields(PModel& p, Field& field) {
    field(p.spareList);
    field(p.positionOrder);
    field(p.letterTables);
    field(p.stringTables);
}

// A model's fields come in two parts: its sizes and sums first, then its tables, which a reading
// refuses to allocate for a model that declares itself too large (model/table_limit.h).
template <typename Model, typename Field>
void motifHeadFields(Model& m, Field& field) {
    field(m.crossLinearLL);
    field(m.crossCircleLL);
    field(m.linearLL);
    field(m.circleLL);
    field(m.bicLinear);
    field(m.bicCircle);
    field(m.aicLinear);
    field(m.aicCircle);
    field(m.prior);
    field(m.unseenLogProb);
    field(m.numSites);
    field(m.motifLen);
    field(m.maxOrder);
    field(m.loadedOrder);
    field(m.alphabetSize);
    field(m.bicOrder);
    field(m.bicIsLinear);
    field(m.aicOrder);
    field(m.aicIsLinear);
    field(m.depCount);
    field(m.dfSet);
    field(m.dependence.pvalMatrix.rows);
    field(m.dependence.joinOrder);
    field(m.dependence.pvalReady);
}

template <typename Model, typename Field>
void motifTableFields(Model& m, Field& field) {
    field(m.positionOrder);
    field(m.indepPositions);
    field(m.indepTables);
    field(m.letterTables);
    field(m.stringTables);
    field(m.models);
}

template <typename Model, typename Field>
void backgroundHeadFields(Model& m, Field& field) {
    field(m.linearLL);
    field(m.circleLL);
    field(m.bicLinear);
    field(m.bicCircle);
    field(m.aicLinear);
    field(m.aicCircle);
    field(m.prior);
    field(m.unseenLogProb);
    field(m.numWindows);
    field(m.motifLen);
    field(m.maxOrder);
    field(m.alphabetSize);
    field(m.bicOrder);
    field(m.bicIsLinear);
    field(m.aicOrder);
    field(m.aicIsLinear);
    field(m.depCount);
}

template <typename Model, typename Field>
void backgroundTableFields(Model& m, Field& field) {
    field(m.positionOrder);
    field(m.indepPositions);
    field(m.indepTables);
    field(m.letterTables);
    field(m.stringTables);
    field(m.bgFileName);
}

struct ModelFieldWriter : FieldWriter {
    using FieldWriter::operator();
    void operator()(const std::vector<motif_mcmc::PModel>& list) {
        out.put(static_cast<std::uint64_t>(list.size()));
        for (const auto& p : list) orderFields(p, *this);
    }
};

struct ModelFieldReader : FieldReader {
    using FieldReader::operator();
    void operator()(std::vector<motif_mcmc::PModel>& list) {
        std::uint64_t n = 0;
        in.get(n);
        // Each entry holds four counts of 8 bytes.
        if (n > in.remaining() / 32) in.fail("a length field exceeds the data left");
        list.assign(static_cast<std::size_t>(n), {});
        for (auto& p : list) orderFields(p, *this);
    }
};

// The background's map-based scoring indexes its tables by the position lists without checks;
// a file whose lists and tables do not fit together is refused rather than scored.
void checkBackground(const ByteReader& in, const motif_bg& m) {
    const std::size_t S = m.positionOrder.size();
    bool fits = m.maxOrder >= 0 && m.motifLen >= 0 && m.depCount == static_cast<int>(S) &&
                m.indepTables.size() == m.indepPositions.size() && m.letterTables.size() == S &&
                (m.maxOrder == 0 || m.stringTables.size() == S);
    if (S > 0 || !m.indepPositions.empty())
        fits = fits && m.unseenLogProb.size() > static_cast<std::size_t>(m.maxOrder);
    for (const auto* list : {&m.indepPositions, &m.positionOrder})
        for (int p : *list) fits = fits && p >= 0 && p < m.motifLen;
    if (!fits) in.fail("the background model's positions and tables do not fit together");
}

}  // namespace

// motif_mcmc has no empty constructor: training on these sites is silent and cheap (two
// positions that always agree, so at Markov order 0 nothing is reset), and every field is
// overwritten afterwards.
motif_mcmc placeholderMotif() {
    std::vector<std::string> sites = {"aa", "cc", "aa", "cc", "aa", "cc", "aa", "cc"};
    return motif_mcmc(sites, 0, 0.0);
}

void writeMotifModel(ByteWriter& out, const motif_mcmc& model) {
    ModelFieldWriter w{{out}};
    motifHeadFields(model, w);
    motifTableFields(model, w);
}

motif_mcmc readMotifModel(ByteReader& in, PriorKind priorKind, const ModelSizeCheck& checkSize) {
    motif_mcmc model = placeholderMotif();
    ModelFieldReader r{{in}};
    motifHeadFields(model, r);
    if (checkSize) checkSize(model.motifLen, model.maxOrder);
    motifTableFields(model, r);
    model.priorKind = priorKind;
    model.recompile();
    return model;
}

void writeBackground(ByteWriter& out, const motif_bg& model) {
    ModelFieldWriter w{{out}};
    backgroundHeadFields(model, w);
    backgroundTableFields(model, w);
}

motif_bg readBackground(ByteReader& in, PriorKind priorKind, const ModelSizeCheck& checkSize) {
    motif_bg model;
    ModelFieldReader r{{in}};
    backgroundHeadFields(model, r);
    if (checkSize) checkSize(model.motifLen, model.maxOrder);
    backgroundTableFields(model, r);
    model.priorKind = priorKind;
    checkBackground(in, model);
    model.compileTables();
    return model;
}
