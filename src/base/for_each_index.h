// A way to run many independent tasks that lower floors take from the caller, so that tables
// are built side by side on threads the caller already has, without starting threads of their
// own. forEach(count, task) calls task(i) once for every i in [0, count), in any order, and
// returns when all are done; a failure of a task is thrown after all have stopped.
#pragma once
#include <cstddef>
#include <functional>

using IndexTask = std::function<void(std::size_t)>;
using ForEachIndex = std::function<void(std::size_t count, const IndexTask& task)>;

// One task after the other on the calling thread.
inline void forEachInTurn(std::size_t count, const IndexTask& task) {
    for (std::size_t i = 0; i < count; ++i) task(i);
}
