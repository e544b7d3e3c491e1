// The host's unpack(): the decoder runs on a thread of its own and hands
// each delivery over through a ring of copies, while the calling thread
// gives them to the write callback in order.  The write callback (files
// created, written, closed) spends most of its time in the kernel, and the
// decoder goes on meanwhile.
//
// What the callbacks see is the sequential run's: the same deliveries, in
// the same order, on the calling thread, and the same result.  The reads
// run ahead by up to kSlots deliveries, which is unseen as long as the read
// callback shares nothing with the write callback (the run's archive reads
// share nothing with its file writes); the decoder tests, whose scripted
// callbacks log one order, keep the sequential unpack (decode_ahead_enable).
//
// A write callback that asks to stop stops the decoder at its next
// delivery, and unpack() gives 0 as the decoder would have.  One that ends
// the run (a failed write, a signal) reaches exit_program, which stops and
// joins the decoding thread first.  The decoding thread blocks the signals
// the run ends on, so that their handler and every clean-up stay on the
// calling thread; it calls no platform operation that prints or ends the run.
#include "platform/posix/decode_ahead.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "decoder/unpack.h"
#include "platform/flat/flat_unpack.h"

namespace {

// Deliveries are at most 65,535 bytes (the decoder's are about 32 KB).
// Eight slots, 512 KB in all: with four, nax run took 2-5% longer on the
// text and binaries sets; sixteen gave no more than the noise (1-2%).
constexpr unsigned kSlots = 8;
constexpr size_t kSlotBytes = 65536;
// A write callback that has caught up sleeps until this many deliveries
// wait (or the decoder is done): each wake-up is a system call the
// decoder pays for, and the callback, faster than the decoder whenever it
// waits, empties the slots in a burst.
constexpr unsigned kWakeBatch = 4;
static_assert(kWakeBatch <= kSlots / 2, "the decoder, woken at half the ring, never waits on a sleeping reader");

struct Ring {
    std::mutex lock;
    std::condition_variable filled;   // a delivery queued, or the decoder done
    std::condition_variable emptied;  // room made, or a stop asked for
    uint8_t* bytes = nullptr;         // kSlots slots of kSlotBytes
    uint16_t counts[kSlots] = {};
    unsigned head = 0;    // the next slot to hand to the write callback
    unsigned queued = 0;  // slots filled from head on
    bool stop = false;    // the decoder is to stop at its next delivery
    bool done = false;    // the decoder has returned `result`
    uint16_t result = kUnpackOk;

    FarPtr work_area{};
    ReadCallback read = nullptr;
};

bool g_enabled = false;
Ring* g_ring = nullptr;  // the ring of the unpack() under way
pthread_t g_thread;

// The decoder thread's WriteCallback: waits for a free slot and copies the
// delivery into it.  The copy runs outside the lock: the slot is the
// caller's alone until `queued` counts it.
uint16_t hand_over(FarPtr buffer, uint16_t count) {
    Ring& ring = *g_ring;
    std::unique_lock<std::mutex> hold(ring.lock);
    ring.emptied.wait(hold, [&] { return ring.stop || ring.queued < kSlots; });
    if (ring.stop) return 1;
    const unsigned slot = (ring.head + ring.queued) % kSlots;
    hold.unlock();
    memcpy(ring.bytes + slot * kSlotBytes, buffer.address, count);
    ring.counts[slot] = count;
    hold.lock();
    if (++ring.queued == kWakeBatch) ring.filled.notify_one();
    return 0;
}

void* decode(void*) {
    Ring& ring = *g_ring;
    const uint16_t result = flat_unpack(ring.work_area, ring.read, hand_over);
    const std::lock_guard<std::mutex> hold(ring.lock);
    ring.result = result;
    ring.done = true;
    ring.filled.notify_one();
    return nullptr;
}

// Starts the decoding thread with the run's signals blocked in it; false
// when no thread can be had.
bool start_decoder() {
    sigset_t run_signals, saved;
    sigemptyset(&run_signals);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&run_signals, number);
    pthread_sigmask(SIG_BLOCK, &run_signals, &saved);
    const bool started = pthread_create(&g_thread, nullptr, decode, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return started;
}

uint16_t unpack_ahead(Ring& ring, WriteCallback write) {
    for (;;) {
        std::unique_lock<std::mutex> hold(ring.lock);
        if (ring.queued == 0) ring.filled.wait(hold, [&] { return ring.queued >= kWakeBatch || ring.done; });
        if (ring.queued == 0) return ring.result;
        const unsigned slot = ring.head;
        hold.unlock();
        const uint16_t asked = write(FarPtr{ring.bytes + slot * kSlotBytes}, ring.counts[slot]);
        hold.lock();
        ring.head = (ring.head + 1) % kSlots;
        // The decoder, once the ring is full, is woken when half of it is
        // free again rather than for every slot.
        if (--ring.queued == kSlots / 2) ring.emptied.notify_one();
        if (asked != 0) {
            ring.stop = true;
            ring.emptied.notify_one();
            return kUnpackOk;
        }
    }
}

}  // namespace

void decode_ahead_enable(bool enabled) { g_enabled = enabled; }

void decode_ahead_stop() {
    Ring* const ring = g_ring;
    if (ring == nullptr) return;
    {
        const std::lock_guard<std::mutex> hold(ring->lock);
        ring->stop = true;
        ring->emptied.notify_one();
    }
    pthread_join(g_thread, nullptr);
    g_ring = nullptr;
}

uint16_t unpack(FarPtr work_area, ReadCallback read, WriteCallback write) {
    if (!g_enabled) return flat_unpack(work_area, read, write);
    uint8_t* const bytes = new (std::nothrow) uint8_t[kSlots * kSlotBytes];
    if (bytes == nullptr) return flat_unpack(work_area, read, write);
    Ring ring;
    ring.bytes = bytes;
    ring.work_area = work_area;
    ring.read = read;
    g_ring = &ring;
    uint16_t result;
    if (start_decoder()) {
        result = unpack_ahead(ring, write);
        decode_ahead_stop();
    } else {
        g_ring = nullptr;
        result = flat_unpack(work_area, read, write);
    }
    delete[] bytes;
    return result;
}
