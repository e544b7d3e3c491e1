// The host's unpack(): the decoder runs on a thread of its own and hands
// each delivery over through a ring of copies, while the calling thread
// gives them to the write callback in order.  The write callback (files
// created, written, closed) spends most of its time in the kernel, and the
// decoder goes on meanwhile.
//
// What the callbacks see is the sequential run's: the same deliveries, in
// the same order, on the calling thread, and the same result.  The reads
// run ahead by up to a ringful of deliveries, which is unseen as long as
// the read callback shares nothing with the write callback (the run's
// archive reads share nothing with its file writes); the decoder tests,
// whose scripted callbacks log one order, keep the sequential unpack
// (decode_ahead_enable).
//
// A write callback that asks to stop stops the decoder at its next
// delivery, and unpack() gives 0 as the decoder would have.  One that ends
// the run (a failed write, a signal) reaches exit_program, which stops and
// joins the decoding thread first.  The decoding thread blocks the signals
// the run ends on, so that their handler and every clean-up stay on the
// calling thread; it calls no platform operation that prints or ends the run.
//
// The file-data stream starts decoding early, at expect_unpack(), on a
// handle of its own, while the run checks the archive and unpacks its
// directory; the unpack() that reads the same stream later takes what it
// has made.  Its reads see the file as the run's own reads would, unless
// the file changes in between: the recovery record's repair, which opens
// the file for writing, forgets it first (decode_ahead_forget), and that
// unpack() decodes afresh.
#include "platform/posix/decode_ahead.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "decoder/unpack.h"
#include "input/archive_read.h"
#include "platform/posix/host_break.h"
#include "platform/flat/flat_unpack.h"
#include "platform/platform.h"
#include "startup/run_state.h"

namespace {

// Deliveries are at most 65,535 bytes (the decoder's are about 32 KB).
// Eight slots, 512 KB in all: with four, nax run took 2-5% longer on the
// text and binaries sets; sixteen gave no more than the noise (1-2%).
constexpr unsigned kSlots = 8;
// The early decoder's ring, 4 MB: room for what it makes while the run
// checks the archive (about 5 ms on a 12 MB archive, some 2.5 MB of
// output), so that it seldom waits.  It keeps them all until the stream
// is done: a ring cut back to kSlots when its unpack() comes makes the
// decoder wait until the write callback has caught up.
constexpr unsigned kEarlySlots = 64;
constexpr size_t kSlotBytes = 65536;
// A write callback that has caught up sleeps until this many deliveries
// wait (or the decoder is done): each wake-up is a system call the
// decoder pays for, and the callback, faster than the decoder whenever it
// waits, empties the slots in a burst.
constexpr unsigned kWakeBatch = 4;
static_assert(kWakeBatch <= kSlots / 2, "the decoder, woken at half the ring, never waits on a sleeping reader");
// The early decoder's work area, zeroed and with the slack behind it that
// allocate_memory gives the run's.
constexpr size_t kWorkAreaBytes = size_t{kWorkAreaParagraphs} * 16 + 16;

struct Ring {
    std::mutex lock;
    std::condition_variable filled;   // a delivery queued, or the decoder done
    std::condition_variable emptied;  // room made, or a stop asked for
    uint8_t* bytes = nullptr;         // `slots` slots of kSlotBytes
    unsigned slots = kSlots;
    uint16_t counts[kEarlySlots] = {};
    unsigned head = 0;    // the next slot to hand to the write callback
    unsigned queued = 0;  // slots filled from head on
    bool stop = false;    // the decoder is to stop at its next delivery
    bool done = false;    // the decoder has returned `result`
    uint16_t result = kUnpackOk;

    FarPtr work_area{};
    ReadCallback read = nullptr;
    WriteCallback hand_over = nullptr;  // the decoder's WriteCallback
    pthread_t thread;
};

bool g_enabled = false;
Ring* g_ring = nullptr;  // the ring of the unpack() under way
// The file-data stream's, from expect_unpack() until an unpack() takes it
// or the run forgets it, and what its decoder reads: its own handle of the
// stub's file, the stream's offset and its scramble position.
Ring* g_early = nullptr;
struct EarlyInput {
    FileHandle handle = 0;
    uint32_t offset = 0;
    uint16_t position = 0;
} g_early_input;

// The decoder thread's WriteCallback for the ring at *R: waits for a free
// slot and copies the delivery into it.  The copy runs outside the lock:
// the slot is the caller's alone until `queued` counts it.
template <Ring** R>
uint16_t hand_over(FarPtr buffer, uint16_t count) {
    Ring& ring = **R;
    std::unique_lock<std::mutex> hold(ring.lock);
    ring.emptied.wait(hold, [&] { return ring.stop || ring.queued < ring.slots; });
    if (ring.stop) return 1;
    const unsigned slot = (ring.head + ring.queued) % ring.slots;
    hold.unlock();
    memcpy(ring.bytes + slot * kSlotBytes, buffer.address, count);
    ring.counts[slot] = count;
    hold.lock();
    if (++ring.queued == kWakeBatch) ring.filled.notify_one();
    return 0;
}

// The early decoder's ReadCallback: archive_read's reading on a handle of
// its own.
int16_t early_read(FarPtr buffer, uint16_t capacity) {
    uint16_t n = 0;
    if (!read_file(g_early_input.handle, buffer, capacity, &n)) return 0;
    descramble(buffer, n, g_early_input.position);
    return static_cast<int16_t>(n);
}

void* decode(void* arg) {
    Ring& ring = *static_cast<Ring*>(arg);
    const uint16_t result = flat_unpack(ring.work_area, ring.read, ring.hand_over);
    const std::lock_guard<std::mutex> hold(ring.lock);
    ring.result = result;
    ring.done = true;
    ring.filled.notify_one();
    return nullptr;
}

// Starts the ring's decoding thread with the run's signals blocked in it;
// false when no thread can be had.
bool start_decoder(Ring& ring) {
    sigset_t run_signals, saved;
    sigemptyset(&run_signals);
    for (const int number : kRunSignals) sigaddset(&run_signals, number);
    pthread_sigmask(SIG_BLOCK, &run_signals, &saved);
    const bool started = pthread_create(&ring.thread, nullptr, decode, &ring) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return started;
}

// Asks the ring's decoder to stop at its next delivery and waits for it.
void stop_decoder(Ring& ring) {
    {
        const std::lock_guard<std::mutex> hold(ring.lock);
        ring.stop = true;
        ring.emptied.notify_one();
    }
    pthread_join(ring.thread, nullptr);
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
        ring.head = (ring.head + 1) % ring.slots;
        // The decoder, once the ring is full, is woken when half of it is
        // free again rather than for every slot.
        if (--ring.queued == ring.slots / 2) ring.emptied.notify_one();
        if (asked != 0) {
            ring.stop = true;
            ring.emptied.notify_one();
            return kUnpackOk;
        }
    }
}

void free_early() {
    delete[] g_early->bytes;
    delete[] g_early->work_area.address;
    delete g_early;
    g_early = nullptr;
}

// Whether an unpack() reads what the early decoder has read: the archive
// through archive_read, from the start of the stream.
bool reads_early_stream(ReadCallback read) {
    uint32_t position = 0;
    return read == archive_read && g_scramble_position == 0 &&
           seek_file(g_run.archive, 0, SeekOrigin::current, &position) && position == g_early_input.offset;
}

}  // namespace

void decode_ahead_enable(bool enabled) { g_enabled = enabled; }

void decode_ahead_stop() {
    decode_ahead_forget();
    Ring* const ring = g_ring;
    if (ring == nullptr) return;
    stop_decoder(*ring);
    g_ring = nullptr;
}

void decode_ahead_forget() {
    if (g_early == nullptr) return;
    stop_decoder(*g_early);
    close_file(g_early_input.handle);
    free_early();
}

void expect_unpack(uint32_t offset) {
    if (!g_enabled || g_early != nullptr) return;
    FileHandle handle = 0;
    if (!open_file(g_run.own_path, Access::read_only, &handle)) return;
    uint32_t position = 0;
    g_early = new (std::nothrow) Ring;
    if (g_early != nullptr) {
        g_early->bytes = new (std::nothrow) uint8_t[kEarlySlots * kSlotBytes];
        g_early->slots = kEarlySlots;
        g_early->work_area = FarPtr{new (std::nothrow) uint8_t[kWorkAreaBytes]()};
        g_early->read = early_read;
        g_early->hand_over = hand_over<&g_early>;
        g_early_input = EarlyInput{handle, offset, 0};
        if (g_early->bytes != nullptr && g_early->work_area.address != nullptr &&
            seek_file(handle, static_cast<int32_t>(offset), SeekOrigin::start, &position) && start_decoder(*g_early))
            return;
        free_early();
    }
    close_file(handle);
}

uint16_t unpack(FarPtr work_area, ReadCallback read, WriteCallback write) {
    if (g_early != nullptr && reads_early_stream(read)) {
        const uint16_t result = unpack_ahead(*g_early, write);
        decode_ahead_forget();
        return result;
    }
    if (!g_enabled) return flat_unpack(work_area, read, write);
    uint8_t* const bytes = new (std::nothrow) uint8_t[kSlots * kSlotBytes];
    if (bytes == nullptr) return flat_unpack(work_area, read, write);
    Ring ring;
    ring.bytes = bytes;
    ring.work_area = work_area;
    ring.read = read;
    ring.hand_over = hand_over<&g_ring>;
    g_ring = &ring;
    uint16_t result;
    if (start_decoder(ring)) {
        result = unpack_ahead(ring, write);
        stop_decoder(ring);
        g_ring = nullptr;
    } else {
        g_ring = nullptr;
        result = flat_unpack(work_area, read, write);
    }
    delete[] bytes;
    return result;
}
