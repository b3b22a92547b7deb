// Scores motif-width windows of raw bytes with a trained motif_mcmc at one fixed Markov order,
// for callers that score very many windows (scanners): no bounds checks, no allocation and no
// messages per window. The values are bit-for-bit those that score_mcmLinear / score_mcmCircle
// put into their list for the same window and order.
#pragma once
#include "model/motif_mcmc.h"

class mcmc_window_scorer {
public:
    // `model` must outlive the scorer and must not change while the scorer is used. valid() is
    // false when `order` lies outside 0..model.maxOrder or the model has no tables for it.
    mcmc_window_scorer(const motif_mcmc& model, int order)
        : model_(&model), dense_(model.dense_for(order)), order_(order), width_(model.motifLen)
    {
        motif_mcmc::TableRefs refs;
        valid_ = order >= 0 && order <= model.maxOrder &&
                 (dense_ != nullptr || model.tablesFor(order, refs));
    }

    bool valid() const { return valid_; }
    int order() const { return order_; }
    int width() const { return width_; }
    // Whether the flat tables are in use (false: the slower map path gives the same values).
    bool flat() const { return dense_ != nullptr; }

    // `window` points at width() readable bytes; `out` receives order()+1 doubles, entry m the
    // log-likelihood under the chain of Markov order m. Requires valid().
    void linear(const char* window, double* out) const
    {
        if (dense_) dense_->linear(window, order_, out);
        else model_->referenceLinear(order_, window, out);
    }
    void circle(const char* window, double* out) const
    {
        if (dense_) dense_->circle(window, order_, out);
        else model_->referenceCircle(order_, window, out);
    }

private:
    const motif_mcmc* model_;
    const mcmc_dense* dense_;
    int order_;
    int width_;
    bool valid_ = false;
};
