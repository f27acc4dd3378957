// What a read answers while another thread owns the render state
// (ValueView.h).
#include "engine/ValueView.h"

#include <bit>

namespace {

uint64_t Word(float value, uint32_t waiting)
{
    return uint64_t{std::bit_cast<uint32_t>(value)} << 32 | waiting;
}

uint32_t Waiting(uint64_t word)
{
    return static_cast<uint32_t>(word);
}

float Value(uint64_t word)
{
    return std::bit_cast<float>(static_cast<uint32_t>(word >> 32));
}

}  // namespace

void ValueView::CountIn(int row, int id, float made)
{
    std::atomic<uint64_t>& word = At(row, id);
    uint64_t old = word.load();
    while (!word.compare_exchange_weak(old, Word(made, Waiting(old) + 1))) {
    }
}

void ValueView::CountOut(int row, int id, uint32_t sends)
{
    // The value stays: it is the latest sent, made now or still waiting.
    At(row, id).fetch_sub(sends);
}

float ValueView::Read(int row, int id) const
{
    return Value(At(row, id).load());
}

void ValueView::MadeAtOnce(int row, int id, float value)
{
    std::atomic<uint64_t>& word = At(row, id);
    uint64_t old = word.load();
    // Once: a send counted in since the look is made after this value.
    word.compare_exchange_strong(old, Word(value, Waiting(old)));
}

void ValueView::Publish(int row, int id, float value)
{
    std::atomic<uint64_t>& word = At(row, id);
    uint64_t old = word.load();
    const uint64_t published = Word(value, 0);
    // A send counted in since the look keeps its word.
    if (Waiting(old) == 0 && old != published)
        word.compare_exchange_strong(old, published);
}
