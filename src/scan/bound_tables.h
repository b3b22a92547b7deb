// Upper bounds of a window's deciding score (WindowScore) at one Markov order and structure, so
// that a scanner can set aside most windows after a few table look-ups and score only the rest
// exactly.
//
// The deciding score is a sum of terms, each a table over the letters at one or more window
// positions (the motif's terms added, the background's subtracted). Terms over the same positions
// are merged; every term over several positions is split into one table per position plus a
// residual that is never positive (successive maxima over one position at a time), so that
//     score <= sum over positions p of single[p][letter at p] + sum over residuals of their value,
// and each residual is at most its own maximum. The scanner adds the per-position values in
// the order `steps` gives (most telling first) and then the residuals, and gives a reading up as
// soon as the sum so far plus the largest possible rest lies below the cutoff by more than a
// margin that covers every rounding difference between this sum and the exact scoring.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/alphabet.h"
#include "model/window_score.h"

class BoundTables {
public:
    // Builds the tables from the terms of `score`. usable() is false when no safe bound can be
    // given (see WindowScore::terms); the scanner then scores every reading exactly.
    BoundTables(const WindowScore& score, double cutoff);

    bool usable() const { return usable_; }
    int width() const { return width_; }
    int radix() const { return radix_; }

    // Letter codes of a byte of the record read straight (lower-cased) and complemented.
    const std::array<std::uint8_t, 256>& straightCode() const { return straightCode_; }
    const std::array<std::uint8_t, 256>& complementCode() const { return complementCode_; }

    // Per-position steps, in evaluation order: the window position and its values by letter code.
    int stepCount() const { return static_cast<int>(stepPos_.size()); }
    int stepPos(int s) const { return stepPos_[s]; }
    const double* stepValues(int s) const { return stepVal_.data() + static_cast<std::size_t>(s) * radix_; }
    // The same values indexed by the raw byte of the record, read straight or complemented.
    const double* stepByStraightByte(int s) const { return byteStraight_.data() + static_cast<std::size_t>(s) * 256; }
    const double* stepByComplementByte(int s) const { return byteComp_.data() + static_cast<std::size_t>(s) * 256; }

    // Residual terms, evaluated after every step: positions (first slot most significant in
    // the mixed-radix index) and values.
    int residualCount() const { return static_cast<int>(resFirst_.size()) - 1; }
    int residualSize(int r) const { return resFirst_[r + 1] - resFirst_[r]; }
    const int* residualPos(int r) const { return resPos_.data() + resFirst_[r]; }
    const double* residualValues(int r) const { return resVal_.data() + resOffset_[r]; }

    // need(t): after the first t evaluations (steps, then residuals), a reading whose sum lies
    // below need(t) cannot reach the cutoff. need(0 .. stepCount() + residualCount()).
    double need(int t) const { return need_[t]; }

    // Windows of at most 32 letters that are all a, c, g or t (either case) are also summed in
    // full from a few larger tables. The letters of a reading are packed two bits each (a 0, c 1,
    // g 2, t 3; window position p at bits 2p and 2p+1); each table covers up to kGroupPositions
    // positions and is indexed by their letters in increasing position order, the lowest
    // position in the lowest bits (what a parallel bit extract with `mask` gives). A table over
    // fewer positions repeats its values over the unused high bits, so that complementing every
    // letter of the reading always turns an index into index ^ (kGroupEntries - 1).
    // The values are whole multiples of a power of two, each rounded up, so that their sum is
    // never below the sum they stand for.
    static constexpr int kGroupPositions = 6;
    static constexpr std::uint32_t kGroupEntries = std::uint32_t{1} << (2 * kGroupPositions);
    struct Group {
        std::uint64_t mask = 0;
        int size = 0;
        std::array<int, kGroupPositions> pos{};
    };
    bool packed() const { return packed_; }
    int groupCount() const { return static_cast<int>(groups_.size()); }
    const Group& group(int g) const { return groups_[g]; }
    const std::int16_t* groupValues(int g) const {
        return groupQ_.data() + static_cast<std::size_t>(g) * kGroupEntries;
    }
    // A reading whose sum of group values lies below this cannot reach the cutoff.
    std::int32_t packedNeed() const { return packedNeed_; }
    // The same tables with fewer bits, a value and the value of the complemented index side by
    // side: the low 16 bits of an entry hold the biased value at its index, the high 16 bits the
    // one at index ^ (kGroupEntries - 1). Summed as 32-bit integers over all tables, the halves
    // never carry into each other; a half below pairNeed() cannot reach the cutoff.
    const std::uint32_t* pairValues(int g) const {
        return pairQ_.data() + static_cast<std::size_t>(g) * kGroupEntries;
    }
    std::int32_t pairNeed() const { return pairNeed_; }

    // How many steps the first, branch-free pass over every window should take (at most
    // kMaxFirstPass).
    static constexpr int kMaxFirstPass = 64;
    int firstPassSteps() const { return firstPass_; }

    // The per-position and residual tables a bound is summed from (defined with the builder).
    struct Split;

private:
    void setReadingCodes(const alphabet::LetterCode& code);
    void layOut(const Split& split, const std::vector<std::vector<double>>& single);
    void setNeeds(const Split& split, double threshold);
    void chooseFirstPass(const alphabet::LetterCode& code);
    void quantizeGroups(const std::vector<double>& values, double need);

    bool usable_ = false;
    int width_ = 0;
    int radix_ = 1;
    std::array<std::uint8_t, 256> straightCode_{};
    std::array<std::uint8_t, 256> complementCode_{};
    std::vector<int> stepPos_;
    std::vector<double> stepVal_;
    std::vector<double> byteStraight_;
    std::vector<double> byteComp_;
    std::vector<int> resFirst_{0};
    std::vector<int> resPos_;
    std::vector<std::size_t> resOffset_;
    std::vector<double> resVal_;
    std::vector<double> need_;
    int firstPass_ = 0;
    bool packed_ = false;
    std::vector<Group> groups_;
    std::vector<std::int16_t> groupQ_;
    std::int32_t packedNeed_ = 0;
    std::vector<std::uint32_t> pairQ_;
    std::int32_t pairNeed_ = 0;
};
