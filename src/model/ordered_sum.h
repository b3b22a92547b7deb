// A long sum taken one term after the other, as a plain loop `for (...) sum += v[i];` takes it,
// to the last bit, but without waiting on each addition in turn. The training sums the
// log-likelihoods of every background window in file order; that chain of dependent additions
// alone set the pace of a motif's background training.
#pragma once
#include <cstddef>

// Which code adds the stretches: the best this processor runs, or the one every processor
// runs (the tests take both).
enum class SumKernel { Best, Portable };

// Returns sum + v[0] + v[1] + ... + v[n-1], added left to right with the rounding of each step.
double addInOrder(double sum, const double* v, std::size_t n, SumKernel kernel = SumKernel::Best);
