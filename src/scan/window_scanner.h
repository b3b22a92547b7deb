// Scanning of whole records with one trained motif at one order, structure, score kind and
// direction mode: the same hits the matching mc_scan operation gives, without the four copies
// of the record and with most windows rejected before they are scored in full.
//
// Building a scanner lays out tables over the motif's positions (about a millisecond); build one
// per motif and setup and use it for every record and chunk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "model/window_score.h"
#include "scan/bound_tables.h"
#include "scan/mc_scan_B.h"
#include "scan/packed_windows.h"

enum class ScanWay { One, Two, Four };

// The readings of a window a scan in this mode decides between: 1, 2 or 4 (see cis_motif.h).
int readingsOf(ScanWay way);

// The windows of a packed stretch a shared screen let through for one motif: the offsets
// windows[0 .. count) in increasing order, and per offset w, bits lane .. lane + readings - 1
// of masks[w] telling which of its readings may reach the cutoff. Windows not listed cannot;
// every window holding a letter other than a, c, g or t in the motif's letters is listed
// with all its readings.
struct ScreenedWindows {
    const std::uint32_t* masks = nullptr;
    const std::uint16_t* windows = nullptr;
    std::size_t count = 0;
    int lane = 0;
};

struct ScanSetup {
    ScanWay way = ScanWay::Two;
    bool linear = true;     // Linear structure (false: Circle)
    bool logRatio = true;   // motif minus background (false: motif log probability)
    int order = 0;          // deciding Markov order, 0..model.maxOrder
    double cutoff = 0.0;
    bool acgtOnly = false;  // windows holding a letter other than a, c, g, t are not scored
};

class WindowScanner {
public:
    // `model` and `bg` (used only for log-ratio scoring) must outlive the scanner and stay unchanged.
    WindowScanner(const motif_mcmc& model, const motif_bg& bg, const ScanSetup& setup);

    int width() const;
    // The windows a sequence of `length` letters holds: length - width() + 1, none when it is
    // shorter than one window.
    std::size_t windowsIn(std::size_t length) const {
        const std::size_t w = static_cast<std::size_t>(width());
        return length >= w ? length - w + 1 : 0;
    }

    // Whether most readings are set aside by upper bounds of their score (false: every reading
    // is scored exactly, e.g. for tables holding values that are not finite).
    bool bounded() const { return bounds_.usable(); }

    // Computes the packed letters' table indices with shifts instead of the processor's parallel
    // bit extract (used when the processor lacks it); for tests and benchmarks.
    void avoidBitExtract() { pext_ = false; }

    // Scans the windows i in [first, last) of the record seq[0 .. len) (as it stands, any case;
    // n = len - width, mirrored index j = n - i over the whole record) and appends their hits in
    // window order: the records the mc_scan operation chosen by the setup appends for those
    // windows when scanning the lower-cased record. Safe to call from several threads at once.
    void scan(const char* seq, std::size_t len, std::size_t first, std::size_t last,
              std::vector<cisMotif>& hits) const;

    // Whether scanPacked serves this scanner: a bounded scan through packed tables of a motif
    // of at most 32 letters, its background as wide as itself.
    bool sharesPackedWindows() const;

    // The windows of the packed stretch pw of the record seq[0 .. len) that lie within the
    // scannable range, as scan() would give them (sharesPackedWindows() must hold, and the
    // stretch must be packed from this record). Safe to call from several threads at once.
    void scanPacked(const char* seq, std::size_t len, const PackedWindows& pw, std::vector<cisMotif>& hits) const;

    // scanPacked for the windows a SharedScreen let through (see ScreenedWindows).
    void scanScreened(const char* seq, std::size_t len, const PackedWindows& pw, const ScreenedWindows& screened,
                      std::vector<cisMotif>& hits) const;

    // The readings of a window the scan decides between (1, 2 or 4) and the bounds it uses.
    int readings() const;
    const BoundTables& bounds() const { return bounds_; }

private:
    class Resolver;
    // Per-call scratch: the bytes of one reading of one window and the score lists.
    struct Scratch;

    // Scans windows [first, last) that lie within the scannable range.
    void scanRange(const char* seq, std::size_t first, std::size_t last, std::vector<cisMotif>& hits) const;
    // With acgtOnly: scanRange over each run of windows holding only a, c, g, t.
    void scanAcgtRuns(const char* seq, std::size_t first, std::size_t last, std::vector<cisMotif>& hits) const;

    // Every reading of every window scored exactly (when no safe bound exists).
    void scanExact(const char* seq, std::size_t first, std::size_t last, std::vector<cisMotif>& hits) const;
    // Bounds first; exact scores only for the readings that may reach the cutoff.
    void scanBounded(const char* seq, std::size_t first, std::size_t last, std::vector<cisMotif>& hits) const;
    // Flags (bit r: reading r may reach the cutoff) of the windows starting at x .. x+count-1,
    // from the first per-position steps of their bounds.
    template <int Readings>
    void firstPass(const unsigned char* x, std::size_t count, unsigned char* flags) const;
    // The full sums of the packed readings of the windows b0 .. b0+count-1; windows holding a
    // letter other than a, c, g, t are flagged for the first pass instead (true when there are).
    struct PackedState;
    template <int Readings, bool Pext>
    bool packedPass(const unsigned char* seq, std::size_t b0, std::size_t count, std::size_t last,
                    PackedState& state, unsigned char* flags) const;
    // The rest of the bound of one reading of window i (reading 0 forward, 1 reverse complement,
    // 2 reverse, 3 complement); false when it cannot reach the cutoff.
    bool mayReach(const unsigned char* seq, std::size_t i, int reading, int* codes) const;
    void runFirstPass(const unsigned char* x, std::size_t n, unsigned char* out) const;
    // Windows flagged as holding another letter get the flags of their per-position bounds.
    void boundOthers(const unsigned char* x, std::size_t nb, unsigned char* flags) const;
    template <int Readings, bool Pext>
    void sharedFlags(const PackedWindows& pw, std::size_t count, const ScreenedWindows* screened,
                     unsigned char* flags) const;
    void scanWith(const char* seq, std::size_t len, const PackedWindows& pw, const ScreenedWindows* screened,
                  std::vector<cisMotif>& hits) const;
    void chooseFilterGroup();

    ScanSetup setup_;
    WindowScore score_;
    int width_ = 0;      // the motif model's width
    int bgWidth_ = 0;    // the background's width (the driver gives both the same)
    BoundTables bounds_;
    bool pext_ = false;   // the processor extracts bits in parallel
    // The packed group that screens the windows of a packed stretch (-1: none) and the value a
    // reading needs there, in the 16-bit and in the paired units.
    int filterGroup_ = -1;
    std::int64_t filterNeed_ = 0;
    std::int64_t filterPairNeed_ = 0;
};
