// Reader of FASTA-style sequence files: one record per header line starting with '>'.
#pragma once
#include <fstream>
#include <string>
#include <vector>

class readSeqFile {
public:
    std::string fileName;               // name passed to the constructor (kept for messages)
    std::ifstream inFile;               // the open file, if any
    std::vector<std::string> seqs;      // filled by readSeq_fasta / readSeq
    std::vector<std::string> seqNames;  // index for index with seqs

    readSeqFile();
    // Opens the file; a file that cannot be opened ends the process with status 1.
    explicit readSeqFile(const char* name);
    ~readSeqFile();
    readSeqFile(const readSeqFile&) = delete;
    readSeqFile& operator=(const readSeqFile&) = delete;

    int reSetFile(const char* name);

    // The operation the program uses: header text behind '>' and the record's sequence.
    int next_seq(std::string& name, std::string& seq);
    int next_seq(std::string& name, int& number, std::string& seq);
    int next_seq(std::vector<std::string>& names, std::vector<std::string>& seqs, int n);
    int next_seq(std::vector<std::string>& names, std::vector<std::string>& seqs);

    int readSeq_fasta(short reset);
    int readSeq(int len, short reset);
    int readSeq();
};
