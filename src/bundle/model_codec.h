// A trained motif model and its background model as bytes: every public field, so that a loaded
// model scores every window bit for bit like the original and writes the same report.
#pragma once
#include "bundle/byte_codec.h"
#include "model/motif_bg.h"
#include "model/motif_mcmc.h"

void writeMotifModel(ByteWriter& out, const motif_mcmc& model);
// The prior kind is the bundle's, not the model's: it is named in the bundle's fingerprint.
motif_mcmc readMotifModel(ByteReader& in, PriorKind priorKind = PriorKind::Even);
// The model a reading starts from and overwrites (motif_mcmc has no empty constructor).
motif_mcmc placeholderMotif();

void writeBackground(ByteWriter& out, const motif_bg& model);
motif_bg readBackground(ByteReader& in, PriorKind priorKind = PriorKind::Even);
