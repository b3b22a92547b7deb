// The compiled scanners of the trained motifs. This is the one place that builds the scan
// library's scanner; the rest of the run knows it as MotifScanner.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "run/motif_record.h"
#include "run/settings.h"
#include "run/worker_pool.h"
#include "scan/window_scanner.h"

using MotifScanner = WindowScanner;

// What the scanner of a record scans with: the settings' reading directions, score kind and
// --acgt-only, the record's order, structure and cutoff.
ScanSetup scanSetupOf(const RunSettings& settings, const MotifRecord& record);

// The failure of a scan that ran out of memory: "not enough memory to scan the file: <seqFile>".
std::string noMemoryToScan(const std::string& seqFile);

// One scanner per record, in record order, for the settings' reading directions and score kind
// and the record's order, structure and cutoff, built on the pool's threads. Scanners are
// neither copied nor moved once built, and they read the records' models: the records must stay
// in place while the scanners are in use. Running out of memory throws "not enough memory to
// scan the file: <seqFile>".
std::deque<MotifScanner> buildScanners(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                       WorkerPool& pool, const std::string& seqFile);

// The windows of a record of length len for the scanner with the most of them.
std::size_t mostWindowsIn(const std::deque<MotifScanner>& scanners, std::size_t len);

// The scanners as the many-motif pass takes them, in record order.
std::vector<const WindowScanner*> scannerPointers(const std::deque<MotifScanner>& scanners);
