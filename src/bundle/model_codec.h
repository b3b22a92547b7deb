// A trained motif model and its background model as bytes: every public field, so that a loaded
// model scores every window bit for bit like the original and writes the same report.
#pragma once
#include <functional>

#include "bundle/byte_codec.h"
#include "model/motif_bg.h"
#include "model/motif_mcmc.h"

// Called by a reading with the width and maximum Markov order a model declares, once they are
// read and before any of its tables is: it may throw to refuse a model too large to be read.
using ModelSizeCheck = std::function<void(int width, int maxOrder)>;

void writeMotifModel(ByteWriter& out, const motif_mcmc& model);
// The prior kind is the bundle's, not the model's: it is named in the bundle's fingerprint.
motif_mcmc readMotifModel(ByteReader& in, PriorKind priorKind = PriorKind::Even, const ModelSizeCheck& checkSize = {});
// The model a reading starts from and overwrites (motif_mcmc has no empty constructor).
motif_mcmc placeholderMotif();

void writeBackground(ByteWriter& out, const motif_bg& model);
motif_bg readBackground(ByteReader& in, PriorKind priorKind = PriorKind::Even, const ModelSizeCheck& checkSize = {});
