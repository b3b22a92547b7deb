#include "driver/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "run/settings.h"
#include "steps/partial_result.h"

namespace {

constexpr const char* kVersion = "1.1";

// More threads than this is a typing error, not a machine.
constexpr unsigned kMaxThreads = 1024;

// One entry per option: the table drives both getopt_long and the help text.
struct OptionInfo {
    const char* name;
    const char* valueName;  // nullptr: the option takes no value
    const char* help;
    int code;
};

enum OptionCode { kThreads = 1000, kHelp, kVersionCode, kReport, kQuiet, kPositions, kLabel, kBed, kModels, kShard, kPartial, kAcgtOnly, kPvalues, kSequenceName, kPreset, kSet, kNoAcgtOnly, kNoPvalues };

const OptionInfo kOptions[] = {
    {"threads", "N", "train and scan with N threads, 1 to 1024 (default 1); results do\nnot depend on N", kThreads},
    {"report", "DIR", "after the run, write an HTML report (index.html, a page per motif) into DIR", kReport},
    {"quiet", nullptr, "no progress line on standard error (drawn only when it is a terminal)", kQuiet},
    {"positions", "MODE",
     "position histogram files (.loc): full, one line per coordinate\n"
     "from 0 up (default); sparse, only coordinates with hits; none,\n"
     "no .loc files (the choice for a genome)",
     kPositions},
    {"label", "RULE",
     "hit labels from the FASTA headers: header, the second word,\n"
     "the third word added to positions (default); first, the first\n"
     "word, offset 0 (as genome files and BED name sequences)",
     kLabel},
    {"bed", "FILE",
     "also write every hit to FILE as a BED6 line (chrom = label,\n"
     "0-based start, end, motif, score, strand); hits with a negative\n"
     "start are left out (default: no BED file)",
     kBed},
    {"acgt-only", nullptr,
     "score only windows whose letters are all a, c, g or t (any case):\n"
     "the others give no hit and no histogram entry",
     kAcgtOnly},
    {"pvalues", nullptr,
     "end every hit line in the hit's p-value: the chance that a\n"
     "window of the motif's background model scores at least as high",
     kPvalues},
    {"preset", "NAME",
     "genome: the defaults of a genome scan, below the settings file,\n"
     "--set and the options: --label first, --positions none,\n"
     "--acgt-only, --pvalues, mcPriorKind backoff, MaxMcOrder 1\n"
     "(each step takes what it uses of them)",
     kPreset},
    {"set", "KEY=VALUE",
     "a settings line KEY VALUE read after the settings file's lines\n"
     "(repeatable; a motif's name for its fixed cutoff)",
     kSet},
    {"no-acgt-only", nullptr, "undo the --acgt-only of a preset", kNoAcgtOnly},
    {"no-pvalues", nullptr, "undo the --pvalues of a preset", kNoPvalues},
    {"models", "BUNDLE", "train: write the model bundle; scan, merge: use it instead of training", kModels},
    {"shard", "I/N", "scan: only shard I of N equal parts of the sequence (needs --partial)", kShard},
    {"partial", "OUT", "scan: write the shard's partial result file OUT for merge", kPartial},
    {"sequence-name", "NAME",
     "merge: the sequence file the shards scanned, as the report's index\n"
     "names it (merge reads no sequence file)",
     kSequenceName},
    {"help", nullptr, "print this help and exit", kHelp},
    {"version", nullptr, "print the program name and version and exit", kVersionCode},
};

// Reads the thread count of --threads: a decimal number from 1 to kMaxThreads, nothing else.
bool parseThreadCount(const char* text, unsigned& threads) {
    const char* end = text + std::strlen(text);
    unsigned long long value = 0;
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (text == end || ec != std::errc() || ptr != end || value < 1 || value > kMaxThreads) return false;
    threads = static_cast<unsigned>(value);
    return true;
}

// Message for a value that is missing; the one of --threads is older than the option table.
std::string missingValueMessage(const OptionInfo& option) {
    if (option.code == kThreads) return "--threads needs a number of threads\n";
    return std::string("--") + option.name + " needs a value\n";
}

// Reads the value of an option that takes one of a few words; false for any other text.
template <class Choice, std::size_t N>
bool parseWord(const char* text, const std::pair<const char*, Choice> (&words)[N], Choice& choice) {
    for (const auto& [word, value] : words)
        if (std::strcmp(text, word) == 0) {
            choice = value;
            return true;
        }
    return false;
}

constexpr std::pair<const char*, PositionFiles> kPositionWords[] = {
    {"full", PositionFiles::full}, {"sparse", PositionFiles::sparse}, {"none", PositionFiles::none}};
constexpr std::pair<const char*, LabelRule> kLabelWords[] = {{"header", LabelRule::header},
                                                             {"first", LabelRule::first}};

std::string invalidWordMessage(const OptionInfo& option, const char* value, const char* expected) {
    return std::string("invalid value for --") + option.name + ": '" + value + "' (expected " + expected + ")\n";
}

// Reads "I/N" of --shard: decimal numbers with 1 <= I <= N <= kMaxShards.
bool parseShard(const char* text, unsigned& index, unsigned& count) {
    const char* end = text + std::strlen(text);
    const char* slash = std::strchr(text, '/');
    if (slash == nullptr) return false;
    unsigned long long i = 0, n = 0;
    const auto a = std::from_chars(text, slash, i);
    const auto b = std::from_chars(slash + 1, end, n);
    if (text == slash || a.ec != std::errc() || a.ptr != slash || slash + 1 == end || b.ec != std::errc() ||
        b.ptr != end || i < 1 || i > n || n > kMaxShards)
        return false;
    index = static_cast<unsigned>(i);
    count = static_cast<unsigned>(n);
    return true;
}

bool takeValue(const OptionInfo& option, const char* value, CommandLine& line, CommandLineError& error) {
    switch (option.code) {
    case kPositions:
        if (parseWord(value, kPositionWords, line.scan.positions)) return true;
        error.message = invalidWordMessage(option, value, "full, sparse or none");
        return false;
    case kLabel:
        if (parseWord(value, kLabelWords, line.scan.labels)) return true;
        error.message = invalidWordMessage(option, value, "header or first");
        return false;
    case kBed:
        if (*value == '\0') {
            error.message = missingValueMessage(option);
            error.withUsage = true;
            return false;
        }
        line.scan.bedFile = value;
        return true;
    case kThreads:
        if (!parseThreadCount(value, line.threads)) {
            error.message = std::string("invalid number of threads: '") + value +
                            "' (expected a whole number from 1 to " + std::to_string(kMaxThreads) + ")\n";
            return false;
        }
        return true;
    case kReport:
        // An empty name would be the working directory under another spelling; ask for one.
        if (*value == '\0') {
            error.message = missingValueMessage(option);
            error.withUsage = true;
            return false;
        }
        line.reportDir = value;
        return true;
    case kModels:
        line.models = value;
        return true;
    case kShard:
        if (!parseShard(value, line.shardIndex, line.shardCount)) {
            error.message = std::string("invalid shard: '") + value +
                            "' (expected I/N, whole numbers with 1 <= I <= N <= " + std::to_string(kMaxShards) + ")\n";
            return false;
        }
        return true;
    case kPartial:
        line.partial = value;
        return true;
    case kSequenceName:
        line.sequenceName = value;
        return true;
    case kHelp:
        line.help = true;
        return true;
    case kVersionCode:
        line.version = true;
        return true;
    case kAcgtOnly:
        line.acgtOnly = true;
        return true;
    case kQuiet:
        line.quiet = true;
        return true;
    case kPvalues:
        line.scan.pvalues = true;
        return true;
    case kPreset:
        if (std::strcmp(value, "genome") != 0) {
            error.message = invalidWordMessage(option, value, "genome");
            return false;
        }
        line.preset = value;
        return true;
    case kSet: {
        std::string key, text;
        if (!splitSetLine(value, key, text)) {
            error.message = invalidWordMessage(option, value, "KEY=VALUE");
            return false;
        }
        line.settingsLayers.setLines.push_back(value);
        return true;
    }
    case kNoAcgtOnly:
    case kNoPvalues:
        return true;  // read once every option is known (applyPreset)
    }
    return true;
}

// The preset's options, where the step takes them and the command line does not choose
// otherwise: a shard scan takes only --acgt-only, train none of them; its settings go to every
// step, so that each reads the settings the bundle was trained with.
void applyPreset(CommandLine& line, const std::vector<int>& given) {
    auto wasGiven = [&](int code) { return std::find(given.begin(), given.end(), code) != given.end(); };
    if (line.preset.empty()) return;
    for (const auto& [key, text] : kGenomePresetSettings) line.settingsLayers.presetTexts.emplace_back(key, text);
    line.settingsLayers.presetName = line.preset;
    if (line.subcommand == Subcommand::Train) return;
    if (!wasGiven(kNoAcgtOnly)) line.acgtOnly = true;
    if (line.shardCount != 0) return;
    if (!wasGiven(kLabel)) line.scan.labels = LabelRule::first;
    if (!wasGiven(kPositions)) line.scan.positions = PositionFiles::none;
    if (!wasGiven(kNoPvalues)) line.scan.pvalues = true;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine& line, CommandLineError& error) {
    // A subcommand is the first argument and nothing else: "./train" names a file of that name.
    if (argc > 1) {
        const std::string first = argv[1];
        const Subcommand sub = first == "train"   ? Subcommand::Train
                               : first == "scan"  ? Subcommand::Scan
                               : first == "merge" ? Subcommand::Merge
                                                  : Subcommand::None;
        if (sub != Subcommand::None) {
            line.subcommand = sub;
            --argc;
            ++argv;  // getopt takes the subcommand word for the program name
        }
    }
    std::vector<option> longOptions;
    for (const OptionInfo& o : kOptions)
        longOptions.push_back({o.name, o.valueName ? required_argument : no_argument, nullptr, o.code});
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // '+': stop at the first positional argument; ':': report a missing value apart from an
    // unknown option; no messages from getopt itself.
    opterr = 0;
    optind = 0;
    std::vector<int> given;  // the options met, in order
    for (;;) {
        int index = -1;
        const int code = getopt_long(argc, argv, "+:", longOptions.data(), &index);
        if (code == -1) break;
        if (code == '?' || code == ':') {
            // An unknown short option leaves its letter in optopt (the codes of the long ones
            // are far above any letter); a long one is named by its whole word.
            const std::string word = code == '?' && optopt > 0 && optopt < 256
                                         ? std::string("-") + char(optopt)
                                         : std::string(argv[optind - 1]);
            const OptionInfo* known = nullptr;
            for (const OptionInfo& o : kOptions)
                if (code == ':' && optopt == o.code) known = &o;
            error.withUsage = true;
            error.message = known ? missingValueMessage(*known)
                                  : std::string("unknown option: '") + word + "'\n";
            return false;
        }
        for (const OptionInfo& o : kOptions)
            if (o.code == code && !takeValue(o, optarg, line, error)) return false;
        given.push_back(code);
    }
    line.positional.assign(argv + optind, argv + argc);
    // The undoing options win over the options they undo, wherever they stand.
    if (std::find(given.begin(), given.end(), kNoAcgtOnly) != given.end()) line.acgtOnly = false;
    if (std::find(given.begin(), given.end(), kNoPvalues) != given.end()) line.scan.pvalues = false;
    applyPreset(line, given);
    return true;
}

void writeUsage(std::ostream& out) {
    out << "Usage: " << kProgramWord << " seqFile [para_Conf_File]\n\n"
        << kProgramWord << " version " << kVersion << std::endl;
}

std::string programVersion() { return std::string(kProgramWord) + " version " + kVersion; }

void writeVersion(std::ostream& out) { out << programVersion() << "\n"; }

void writeHelp(std::ostream& out) {
    out << "Usage: " << kProgramWord << " [options] seqFile [para_Conf_File]\n\n"
        << "Learns a Markov chain model of every training motif of motifDir (*.mf, *.sites,\n"
        << "or the count matrices *.jaspar, *.pfm, *.meme), then scans seqFile (FASTA) and\n"
        << "writes the hits, histograms and a quantile summary.\n"
        << "para_Conf_File defaults to " << kProgramWord << ".conf in the working directory.\n\n"
        << "Options (before seqFile):\n";
    for (const OptionInfo& o : kOptions) {
        std::string head = std::string("  --") + o.name + (o.valueName ? std::string(" ") + o.valueName : "");
        if (head.size() < 22) head.resize(22, ' ');
        out << head;
        // A help text of several lines continues under its first line.
        for (const char* h = o.help; *h; ++h) {
            if (h == o.help || h[-1] == '\n') out << (h == o.help ? " " : std::string(23, ' '));
            out << *h;
        }
        out << "\n";
    }
    out << "\nA run in steps (the same results; see README):\n"
        << "  " << kProgramWord << " train --models BUNDLE [--threads N] [para_Conf_File]\n"
        << "  " << kProgramWord << " scan --models BUNDLE [--threads N] seqFile [para_Conf_File]\n"
        << "  " << kProgramWord << " scan --models BUNDLE --shard I/N --partial OUT seqFile [para_Conf_File]\n"
        << "  " << kProgramWord << " merge --models BUNDLE [--threads N] [para_Conf_File] PARTIAL...\n"
        << "--positions, --label, --bed, --pvalues and --report go to the scan of the whole file or to merge;\n"
        << "--acgt-only to the scan of the whole file, each shard scan and merge.\n"
        << "A sequence file named train, scan or merge is given as ./train and so on.\n";
    out << "\nSettings file keys (one \"key value\" per line; default in brackets):\n";
    for (const SettingKey& key : settingKeys()) {
        // A key that may be left out has no default value to show.
        const char* shown = std::holds_alternative<OptionalRealSetting>(key.type) ? "none" : key.defaultText;
        std::string head = std::string("  ") + key.name + " [" + shown + "]";
        head += head.size() < 21 ? std::string(21 - head.size(), ' ') : std::string("  ");
        out << head;
        // A description of several lines continues under its first line.
        for (const char* h = key.help; *h; ++h) {
            out << *h;
            if (*h == '\n') out << std::string(21, ' ');
        }
        out << "\n";
    }
    out << "  <motif name> <x>   fixed cutoff x for that motif\n\n"
        << "Example:\n"
        << "  " << kProgramWord << " --threads 2 genome.fa run.conf\n"
        << "  " << kProgramWord << " --report report genome.fa run.conf   (then open report/index.html)\n"
        << "  " << kProgramWord << " --label first --positions none --bed hits.bed --threads 2 genome.fa.gz run.conf\n";
}
