// Output files whose writing is checked: a full disk must never pass for success.
#pragma once
#include <fstream>
#include <string>

// Flushes and closes `out`; when any write or the close failed, reports the file on standard
// error and ends the process with status 1.
void closeOutputOrDie(std::ofstream& out, const std::string& path);
