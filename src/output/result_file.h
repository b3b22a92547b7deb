// Result files written through a stream, checked: a file that cannot be created or written
// must never pass for success.
#pragma once
#include <fstream>
#include <string>

// Creates or truncates path; when that fails, reports "can't open file:<path>" on standard
// error and ends the process with status 1.
std::ofstream openResultFile(const std::string& path);

// Flushes and closes `out`; when any write or the close failed, reports
// "can't write file:<path>" on standard error and ends the process with status 1.
void closeResultFile(std::ofstream& out, const std::string& path);
