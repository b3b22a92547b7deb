/*
 * Runs many motif scanners over one range of a record. The constructor sorts them once into banks
 * that share a screen and a remainder that scan on their own. scan() runs the remainder over the
 * whole range, then walks it in stretches for the banks: the letters are packed, each bank's
 * screen yields lane masks, the masks become one window list per motif, and each list goes to that
 * motif's scanner. Scanning only reads the banks; the working buffers belong to the thread.
 */
#include "scan/motif_set_scanner.h"

#include <algorithm>
#include <memory>

#include "scan/packed_windows.h"

MotifSetScanner::MotifSetScanner(std::vector<const WindowScanner*> scanners, const ForEachIndex& forEach)
    : scanners_(std::move(scanners)) {
    std::vector<SharedScreen::Member> members;
    std::vector<std::size_t> motifs;
    int lanes = 0;
    auto close = [&] {
        if (motifs.empty()) return;
        Bank bank{SharedScreen(members, forEach), motifs, {}};
        for (std::size_t k = 0; k < motifs.size(); ++k) {
            const int lane = bank.screen.lane(k);
            bank.lanes.push_back(lane);
            for (int r = 0; r < members[k].readings; ++r) {
                bank.owner[lane + r] = static_cast<std::uint8_t>(k);
                // A member with first lane 4 and four readings gets bits 4 to 7, 0xF0.
                bank.ownLanes[k] |= std::uint32_t{1} << (lane + r);
            }
        }
        widestBank_ = std::max(widestBank_, motifs.size());
        banks_.push_back(std::move(bank));
        members.clear();
        motifs.clear();
        lanes = 0;
    };
    for (std::size_t m = 0; m < scanners_.size(); ++m) {
        const WindowScanner& s = *scanners_[m];
        if (!s.sharesPackedWindows()) {
            alone_.push_back(m);
            continue;
        }
        // Closing before the motif is added keeps its readings in consecutive lanes of one bank.
        if (lanes + s.readings() > SharedScreen::kLanes) close();
        members.push_back({&s.bounds(), s.width(), s.readings()});
        motifs.push_back(m);
        lanes += s.readings();
    }
    // The last group never hit the lane limit, so it is stored here.
    close();
}

void MotifSetScanner::scan(const char* seq, std::size_t len, std::size_t first, std::size_t last,
                           std::vector<std::vector<cisMotif>>& hits) const {
    if (hits.size() < scanners_.size()) hits.resize(scanners_.size());
    for (std::size_t m : alone_) scanners_[m]->scan(seq, len, first, last, hits[m]);
    // pack() needs a start below len, and the clamp below keeps last - b0 within the record.
    if (banks_.empty() || first >= last || first >= len) return;
    last = std::min(last, len);
    // Each thread's own, kept for the thread's life: made (not cleared: every slot read is
    // written first) at its first stretch rather than for every chunk, and off its stack.
    struct Scratch {
        PackedWindows pw;
        alignas(64) std::uint32_t masks[PackedWindows::kCapacity];
        std::uint16_t passed[PackedWindows::kCapacity];
        // Per member of a bank, the windows the screen let through for it.
        std::vector<std::uint16_t> listed;
        std::vector<std::size_t> count;
    };
    thread_local std::unique_ptr<Scratch> own;
    if (!own) own.reset(new Scratch);
    Scratch& scratch = *own;
    PackedWindows& pw = scratch.pw;
    if (scratch.listed.size() < widestBank_ * PackedWindows::kCapacity)
        scratch.listed.resize(widestBank_ * PackedWindows::kCapacity);
    std::uint16_t* const listed = scratch.listed.data();
    std::vector<std::size_t>& count = scratch.count;
    count.resize(widestBank_);
    for (std::size_t b0 = first; b0 < last; b0 += PackedWindows::kCapacity) {
        // The last stretch may be short: 5000 windows go as 2048, 2048 and 904.
        pw.pack(seq, len, b0, std::min(PackedWindows::kCapacity, last - b0));
        for (const Bank& bank : banks_) {
            const std::size_t passed = bank.screen.screen(pw, pw.count, scratch.masks, scratch.passed);
            std::fill(count.begin(), count.end(), 0);
            for (std::size_t p = 0; p < passed; ++p) {
                const std::size_t w = scratch.passed[p];
                for (std::uint32_t left = scratch.masks[w]; left != 0;) {
                    const std::size_t k = bank.owner[__builtin_ctz(left)];
                    listed[k * PackedWindows::kCapacity + count[k]++] = static_cast<std::uint16_t>(w);
                    // Dropping all of the member's lanes lists a window once per motif, however
                    // many readings passed, so a list never outgrows its kCapacity slots. With two
                    // members of four lanes, mask 0x31 lists member 0, leaves 0x30, lists member 1
                    // and ends at 0.
                    left &= ~bank.ownLanes[k];
                }
            }
            for (std::size_t k = 0; k < bank.motifs.size(); ++k) {
                const std::size_t m = bank.motifs[k];
                const ScreenedWindows screened{scratch.masks, listed + k * PackedWindows::kCapacity, count[k],
                                               bank.lanes[k]};
                // This must run before the next bank's screen, which overwrites masks and the
                // lists.
                scanners_[m]->scanScreened(seq, len, pw, screened, hits[m]);
            }
        }
    }
}
