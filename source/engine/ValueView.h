#pragma once
// The view: what each parameter will be once everything sent so far has been
// made. A thread that renders reads it while another thread owns the render
// state (it never waits, and reads nothing the owner writes). Per row (the
// four instruments, then the program, as EngineThreads::RowFor gives them)
// and parameter, one 64-bit word: the value as the engine will make it, and
// how many sends of it still wait.
// - A send that waits (queued, or kept beside the queue) writes the value it
//   will be made as and counts itself in, in one compare-and-swap, before it
//   joins the queue; whoever makes it, or drops it for a newer one, counts it
//   out. The value stays: once the last of them is made it is the engine's.
// - The owner of the render state publishes the engine's values as it lets
//   go, when it changed any: only into words nothing waits for, each by a
//   compare-and-swap, so a send counted in meanwhile is never written over.
// - A value an owner makes at once between blocks (its own change, not one
//   from the queue nor under a stop) is written as it is made, whatever
//   waits: a send still counted in then came at the same time (it was not in
//   the queue as the owner took over) and is made after it, and the value
//   of another such send, made already, would answer older than this one.
// So a read answers the last value sent for the instrument it addresses, or,
// with none waiting, what the last owner left. Only ids with a value in the
// engine are kept (the others read 0, as the engine answers for them).
#include <atomic>
#include <cstdint>

#include "model/ParameterTable.h"

class ValueView {
public:
    static constexpr int kRows = 5;
    static constexpr int kWords = kRows * kNumParams;

    ValueView() = default;
    ValueView(const ValueView&) = delete;
    ValueView& operator=(const ValueView&) = delete;

    // Whether the id has a value in the engine, which the view keeps.
    static bool Kept(int id)
    {
        return static_cast<unsigned>(id) < static_cast<unsigned>(kNumParams) && kParamTable[id].field;
    }
    // A send of a kept id for `row` waits, to be made as `made`.
    void CountIn(int row, int id, float made);
    // `sends` that waited have been made, or dropped for newer ones.
    void CountOut(int row, int id, uint32_t sends = 1);
    // What a read of a kept id answers for `row`.
    float Read(int row, int id) const;
    // The owner's: the engine's value, written unless a send waits.
    void Publish(int row, int id, float value);
    // The owner's: a value made at once between blocks.
    void MadeAtOnce(int row, int id, float value);

    // What only the owner of the render state keeps, beside the words: the
    // words it changed since it last published (past a few, all of them),
    // and per word the sends its drain's pass has made, counted out together
    // as the pass ends (one atomic operation a word, not one a change).
    struct Owner {
        static constexpr int kChanged = 32;
        int16_t changed[kChanged] = {};
        int changedCount = 0;
        bool changedAll = false;
        uint16_t madeInPass[kWords] = {};
        int16_t madeWords[kWords] = {};
        int madeWordCount = 0;
    } owner;

private:
    std::atomic<uint64_t>& At(int row, int id) { return words_[row * kNumParams + id]; }
    const std::atomic<uint64_t>& At(int row, int id) const { return words_[row * kNumParams + id]; }
    // The value's bits in the high half, the count in the low one.
    std::atomic<uint64_t> words_[kWords] = {};
};
