// Result files written through a stream, checked: a file that cannot be created or written
// must never pass for success.
#pragma once
#include <fstream>
#include <string>

#include "base/run_error.h"

// The failures of a result file as the run reports them: "can't open file:<path>" and
// "can't write file:<path>", status 1.
RunError cannotOpen(const std::string& path);
RunError cannotWrite(const std::string& path);

// Creates or truncates path; throws cannotOpen(path) when that fails.
std::ofstream openResultFile(const std::string& path);

// Flushes and closes `out`; throws cannotWrite(path) when any write or the close failed.
void closeResultFile(std::ofstream& out, const std::string& path);
