// Copying a result file into another path by the kernel, without reading it through the
// process: the position histogram files of a motif's orders are copies of one another.
#pragma once
#include <cstdint>
#include <string>

// Gives path the content of the regular file source, `bytes` long. Returns false, before path
// is touched, when that cannot be done safely (source changed or not a regular file, path not a
// regular file); the caller then prints the content instead. The copy takes path's place whole
// when complete (see AtomicFile). A path that cannot be opened or
// written throws the same failures as a printed result file.
bool copyFile(const std::string& source, std::uint64_t bytes, const std::string& path);
