// A small sampling profiler for the developer options of the command line.
//
// Thread contract: run_profiled() runs on the GUI thread. The SIGPROF handler
// runs on that same thread only (the timer is aimed at it), writes into a
// store allocated before arming and read only after disarming, and never
// allocates, locks or logs.
#include "profiler/profiler.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/fmt/fmt.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QSaveFile>
#include <QString>
#include <QtGlobal>

#include "core/elfsymbols.h"
#include "core/log.h"

#ifndef Q_OS_WIN
#include <execinfo.h>
#include <pthread.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#endif

#if defined(__linux__)
#include <link.h>
#include <sys/syscall.h>
#include <time.h>
#endif

namespace veltrane::profiler {
namespace {

// The period is in microseconds of GUI thread CPU time. Each sample converts to seconds through
// kPeriodSeconds, so 2500 samples read as 2.5 s.
constexpr long kPeriodUs = 1000;
constexpr double kPeriodSeconds = kPeriodUs * 1e-6;
constexpr int kTopCount = 20;
// A longer name is cut to 107 characters plus "..." in the printed tables.
constexpr std::size_t kMaxTableName = 110;

// ---------------------------------------------------------------------------
// The aggregated profile, independent of how it was sampled.

struct FunctionCost {
    std::string name;
    std::string modulePath;
    // own counts samples with the function topmost; cum counts samples with it anywhere on the
    // stack, once per sample.
    std::uint64_t own = 0;
    std::uint64_t cum = 0;
};

struct Profile {
    std::uint64_t totalSamples = 0;
    std::uint64_t dropped = 0;
    std::vector<FunctionCost> functions;
    // (caller, callee) -> samples in which the call was on the stack.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> calls;
    std::string note;  // why nothing was sampled
};

// Indexes of the profile's functions, sorted by `before(fa, fb)`.
template <class Before>
std::vector<std::uint32_t> function_order(const Profile& p, Before before) {
    // Sorts a permutation rather than the functions themselves, so the indexes used by calls stay
    // valid.
    std::vector<std::uint32_t> order(p.functions.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return before(p.functions[a], p.functions[b]); });
    return order;
}

// Functions ordered by own time, then cumulative time, then name.
std::vector<std::uint32_t> order_by_own(const Profile& p) {
    return function_order(p, [](const auto& fa, const auto& fb) {
        if (fa.own != fb.own)
            return fa.own > fb.own;
        if (fa.cum != fb.cum)
            return fa.cum > fb.cum;
        return fa.name < fb.name;
    });
}

std::vector<std::uint32_t> order_by_cum(const Profile& p) {
    // Ordering by own time first and then stable-sorting by cumulative time makes cumulative ties
    // keep the own-time, then name, order.
    auto order = order_by_own(p);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return p.functions[a].cum > p.functions[b].cum;
    });
    return order;
}

// Writes a commented header, then one tab-separated line per function in own-time order.
std::string cprof_text(const Profile& p) {
    std::string out;
    out += "# Veltrane CPU profile of the event loop\n";
    out += "# The call stack of the GUI thread is sampled once per " + std::to_string(kPeriodUs) +
           " us of that thread's CPU time; waiting for events costs nothing.\n";
    out += fmt::format("# total samples: {}\n", p.totalSamples);
    out += fmt::format("# sampling period: {:g} s\n", kPeriodSeconds);
    out += fmt::format("# dropped samples: {}\n", p.dropped);
    if (p.totalSamples == 0)
        out += "# no samples were taken" + (p.note.empty() ? std::string() : ": " + p.note) + "\n";
    out +=
        "#\n"
        "# One line per function, ordered by own time, then by cumulative time.\n"
        "# Own time counts samples with the function at the top of the stack;\n"
        "# cumulative time counts samples with it anywhere on the stack, once per\n"
        "# sample even when it recurses. Fields are separated by tabs:\n"
        "# own samples, own seconds, cumulative samples, cumulative seconds, function, module\n";
    for (auto i : order_by_own(p)) {
        const auto& f = p.functions[i];
        out += fmt::format("{}\t{:.3f}\t{}\t{:.3f}\t{}\t{}\n", f.own, f.own * kPeriodSeconds, f.cum,
                           f.cum * kPeriodSeconds, f.name, module_name(f.modulePath));
    }
    return out;
}

void print_top(const Profile& p, const std::vector<std::uint32_t>& order, const char* title) {
    std::string out = fmt::format("\nThe {} costliest functions by {}:\n", kTopCount, title);
    out += "   own (s)   own %    cum (s)   cum %  function [module]\n";
    // Guards the percentages against division by zero when nothing was sampled.
    const double total = p.totalSamples ? double(p.totalSamples) : 1.0;
    for (std::size_t k = 0; k < order.size() && k < std::size_t(kTopCount); ++k) {
        const auto& f = p.functions[order[k]];
        std::string name = f.name;
        if (name.size() > kMaxTableName)
            name = name.substr(0, kMaxTableName - 3) + "...";
        out += fmt::format("{:10.3f} {:6.1f}% {:10.3f} {:6.1f}%  {} [{}]\n", f.own * kPeriodSeconds,
                           100.0 * f.own / total, f.cum * kPeriodSeconds, 100.0 * f.cum / total, name,
                           module_name(f.modulePath));
    }
    std::fputs(out.c_str(), stdout);
}

void print_tables(const Profile& p) {
    std::string head =
        fmt::format("\nProfile of the event loop: {} samples, {:.3f} s of GUI thread CPU time\n",
                    p.totalSamples, p.totalSamples * kPeriodSeconds);
    if (p.totalSamples == 0)
        head += "No samples were taken" + (p.note.empty() ? std::string() : ": " + p.note) + "\n";
    std::fputs(head.c_str(), stdout);
    // The tables are printed only when there were samples; otherwise the head line carries the
    // note.
    if (p.totalSamples != 0) {
        print_top(p, order_by_own(p), "own time");
        print_top(p, order_by_cum(p), "cumulative time");
    }
    std::fflush(stdout);
}

// Names are written in compressed form: "(id) name" the first time, "(id)"
// afterwards.
class NameTable {
public:
    std::string ref(const std::string& name) {
        // try_emplace takes the next id only for an unseen name. The first call for "main" yields
        // "(1) main", and every later call yields "(1)".
        auto [it, added] = m_ids.try_emplace(name, m_ids.size() + 1);
        return added ? fmt::format("({}) {}", it->second, name) : fmt::format("({})", it->second);
    }

private:
    std::unordered_map<std::string, std::size_t> m_ids;
};

// Writes the profile in callgrind's text format. Each function becomes an fn= block with its own
// cost and its outgoing calls, and names are compressed through one NameTable each for objects,
// files and functions.
std::string callgrind_text(const Profile& p) {
    std::string out;
    out += "# callgrind format\n";
    out += "version: 1\n";
    out += "creator: Veltrane sampling profiler\n";
#ifndef Q_OS_WIN
    out += fmt::format("pid: {}\n", static_cast<long>(getpid()));
#endif
    out += "cmd: " + QCoreApplication::applicationFilePath().toStdString() + "\n";
    out += "part: 1\n\n";
    out += fmt::format("desc: Sampling: GUI thread call stack every {} us of its CPU time\n", kPeriodUs);
    if (p.totalSamples == 0)
        out += "desc: Note: no samples were taken" + (p.note.empty() ? std::string() : ", " + p.note) + "\n";
    out += "positions: line\n";
    out += "events: Samples\n";
    out += fmt::format("summary: {}\n\n", p.totalSamples);

    // Functions grouped by object so "ob=" changes rarely.
    const std::vector<std::uint32_t> order = function_order(p, [](const auto& fa, const auto& fb) {
        return std::tie(fa.modulePath, fa.name) < std::tie(fb.modulePath, fb.name);
    });
    // Call edges are (caller, callee) pairs, so each caller's calls are bucketed by its index and
    // written under its own fn= block.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>> callees(p.functions.size());
    for (const auto& [edge, samples] : p.calls)
        callees[edge.first].emplace_back(edge.second, samples);

    NameTable objects, files, functions;
    const std::string unknownFile = "???";
    std::string currentObject;
    bool first = true;
    for (auto i : order) {
        const auto& f = p.functions[i];
        if (first || f.modulePath != currentObject) {
            out += "ob=" + objects.ref(f.modulePath) + "\n";
            currentObject = f.modulePath;
        }
        if (first)
            out += "fl=" + files.ref(unknownFile) + "\n";
        first = false;
        out += "fn=" + functions.ref(f.name) + "\n";
        // Costs sit at position 0 because there are no line numbers. A function without own
        // samples gets no cost line.
        if (f.own)
            out += fmt::format("0 {}\n", f.own);
        for (const auto& [callee, samples] : callees[i]) {
            const auto& c = p.functions[callee];
            // cob= is needed only when the callee lives in another object than the current ob=.
            if (c.modulePath != f.modulePath)
                out += "cob=" + objects.ref(c.modulePath) + "\n";
            out += "cfn=" + functions.ref(c.name) + "\n";
            // Both the call count and the inclusive cost are the number of samples in which this
            // edge was on the stack.
            out += fmt::format("calls={} 0\n0 {}\n", samples, samples);
        }
        out += "\n";
    }
    out += fmt::format("totals: {}\n", p.totalSamples);
    return out;
}

bool write_file(const char* fileName, const std::string& text, std::string& error) {
    // QSaveFile replaces the target only on commit, so a failed write leaves any earlier profile
    // in place.
    QSaveFile file(QString::fromUtf8(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        error = file.errorString().toStdString();
        return false;
    }
    return true;
}

#ifndef Q_OS_WIN
// ---------------------------------------------------------------------------
// Sampling.

constexpr int kMaxDepth = 128;
constexpr int kMaxRawDepth = kMaxDepth + 8;               // room for the handler's own frames
constexpr std::size_t kTableSize = std::size_t(1) << 16;  // distinct stacks
// Probing stops after kMaxProbes slots, so a crowded table drops the sample rather than searching
// on inside the signal handler.
constexpr std::size_t kMaxProbes = 256;
constexpr std::size_t kPoolWords = std::size_t(1) << 22;  // frames of distinct stacks

// Identical stacks are stored once with a weight, so long sessions stay small.
struct StackSlot {
    std::uint64_t hash;
    // offset and depth locate the stack's frames in the pool; the hash lets most unequal stacks be
    // rejected without comparing frames.
    std::uint32_t offset;
    std::uint32_t depth;
    std::uint64_t weight;  // 0: empty
};

struct SampleStore {
    // The pool is left untouched so only the pages used get committed.
    std::unique_ptr<StackSlot[]> stacks{new StackSlot[kTableSize]()};
    std::unique_ptr<std::uintptr_t[]> pool{new std::uintptr_t[kPoolWords]};
    std::size_t poolUsed = 0;
    std::uint64_t samples = 0;
    std::uint64_t dropped = 0;
};

// g_store is published with release once the store exists and withdrawn before the store is read,
// so the handler sees either nothing or a complete store. g_thread is the only thread whose
// signals are sampled.
std::atomic<SampleStore*> g_store{nullptr};
std::atomic<pthread_t> g_thread{};
// The pointer is read inside a signal handler, which needs a lock-free atomic.
static_assert(std::atomic<SampleStore*>::is_always_lock_free);

// Reads the interrupted program counter from the machine context on the listed platforms. It
// returns 0 elsewhere or without a context, and on_sigprof treats 0 as unknown.
std::uintptr_t interrupted_pc(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc)
        return 0;
#if defined(__linux__) && defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__linux__) && defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#elif defined(__APPLE__) && defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext->__ss.__rip);
#elif defined(__APPLE__) && defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext->__ss.__pc);
#else
    return 0;
#endif
}

void add_stack(SampleStore& s, const std::uintptr_t* frames, int depth, std::uint64_t weight) {
    // Folds each frame address in with xor and multiply, so equal stacks hash equal and frame
    // order matters.
    std::uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < depth; ++i)
        hash = (hash ^ frames[i]) * 1099511628211ull;
    // kTableSize is a power of two, so the mask both maps the hash into the table and wraps the
    // probe.
    std::size_t index = hash & (kTableSize - 1);
    for (std::size_t probe = 0; probe < kMaxProbes; ++probe, index = (index + 1) & (kTableSize - 1)) {
        StackSlot& slot = s.stacks[index];
        // A slot of weight 0 is free: the stack is new, and its frames are copied into the pool if
        // they fit.
        if (slot.weight == 0) {
            if (s.poolUsed + std::size_t(depth) > kPoolWords)
                break;
            std::memcpy(&s.pool[s.poolUsed], frames, sizeof(std::uintptr_t) * std::size_t(depth));
            slot.hash = hash;
            slot.offset = static_cast<std::uint32_t>(s.poolUsed);
            slot.depth = static_cast<std::uint32_t>(depth);
            slot.weight = weight;
            s.poolUsed += std::size_t(depth);
            s.samples += weight;
            return;
        }
        // A match needs equal hash, depth and frames, so a hash collision never merges two
        // different stacks.
        if (slot.hash == hash && slot.depth == std::uint32_t(depth) &&
            std::memcmp(&s.pool[slot.offset], frames, sizeof(std::uintptr_t) * std::size_t(depth)) == 0) {
            slot.weight += weight;
            s.samples += weight;
            return;
        }
    }
    // Reached when the pool is full or kMaxProbes slots all hold other stacks.
    s.dropped += weight;
}

// Async-signal-safe: backtrace() was warmed up before the timer was armed
// (its first call loads the unwinder), and everything else is plain memory.
void on_sigprof(int, siginfo_t* info, void* context) {
    // errno is restored because the interrupted code may be between a failing call and its errno
    // check.
    const int savedErrno = errno;
    // Signals landing on other threads, which the process-wide timer can cause, are ignored.
    if (pthread_equal(pthread_self(), g_thread.load(std::memory_order_relaxed))) {
        if (SampleStore* store = g_store.load(std::memory_order_acquire)) {
            std::uint64_t weight = 1;
#if defined(__linux__)
            // A tick-driven CPU timer may fire late; its overrun carries the
            // periods missed, so the time is still accounted for.
            if (info && info->si_code == SI_TIMER && info->si_overrun > 0)
                weight += static_cast<std::uint64_t>(info->si_overrun);
#else
            (void)info;
#endif
            void* raw[kMaxRawDepth];
            const int n = backtrace(raw, kMaxRawDepth);
            std::uintptr_t frames[kMaxDepth];
            int depth = 0;
            std::uintptr_t pc = interrupted_pc(context);
            // next marks where caller frames begin in raw. When no frame matches pc, next stays n
            // and only pc is recorded.
            int next = n;
            if (pc != 0) {
                // Frames above the interrupted one belong to this handler.
                for (int i = 0; i < n; ++i)
                    if (reinterpret_cast<std::uintptr_t>(raw[i]) == pc) {
                        next = i + 1;
                        break;
                    }
            } else if (n > 2) {
                // Without the machine context: this handler, the signal trampoline.
                pc = reinterpret_cast<std::uintptr_t>(raw[2]);
                next = 3;
            }
            if (pc != 0) {
                // The pc is exact and kept as is; only the return addresses after it are stepped
                // back.
                frames[depth++] = pc;
                // Return addresses point past the call; step back into it.
                for (int i = next; i < n && depth < kMaxDepth; ++i) {
                    const auto a = reinterpret_cast<std::uintptr_t>(raw[i]);
                    // A null return address ends the walk.
                    if (a == 0)
                        break;
                    frames[depth++] = a - 1;
                }
                // The weight includes the timer overrun, so an overrun of 2 records this stack
                // with weight 3.
                add_stack(*store, frames, depth, weight);
            }
        }
    }
    errno = savedErrno;
}

// Owns the sample store and whichever timer start armed: a per-thread CPU timer on Linux, or else
// the process profiling timer. stop may be called again, and the destructor calls it.
class Sampler {
public:
    ~Sampler() { stop(); }

    bool start(std::string& error) {
        // A published store means another Sampler is running, and the handler can serve only the
        // single global store.
        if (g_store.load() != nullptr) {
            error = "a profile is already being taken";
            return false;
        }
        void* warmUp[4];
        backtrace(warmUp, 4);
        m_store = std::make_unique<SampleStore>();

        // Stays installed for good: a signal still in flight after disarming
        // must not meet the default action, which ends the process.
        static const bool installed = [] {
            struct sigaction action {};
            action.sa_sigaction = on_sigprof;
            // SA_RESTART lets system calls interrupted by a sample resume instead of failing with
            // EINTR inside the event loop.
            action.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&action.sa_mask);
            return sigaction(SIGPROF, &action, nullptr) == 0;
        }();
        // The install ran once as a static, so a failed install fails every later start too.
        if (!installed) {
            error = "the SIGPROF handler could not be installed";
            return false;
        }
        // The thread is set first, then the store is published with release, which the handler's
        // acquire load pairs with.
        g_thread.store(pthread_self(), std::memory_order_relaxed);
        g_store.store(m_store.get(), std::memory_order_release);

#if defined(__linux__)
        // Counts this thread's CPU time only and signals this thread only.
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGPROF;
        // SIGEV_THREAD_ID needs the kernel thread id, which pthread_self does not give, hence the
        // gettid syscall.
        event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
        if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &m_timer) == 0) {
            itimerspec timerSpec{};
            // Both the first expiry and the interval are one period, given in nanoseconds, which
            // stays below one second as tv_nsec requires.
            timerSpec.it_interval.tv_nsec = kPeriodUs * 1000;
            timerSpec.it_value.tv_nsec = kPeriodUs * 1000;
            if (timer_settime(m_timer, 0, &timerSpec, nullptr) == 0) {
                m_armed = Armed::ThreadTimer;
                return true;
            }
            // A timer that could not be armed is deleted before falling back to the process timer.
            timer_delete(m_timer);
        }
#endif
        // Process CPU time: ticks that land on other threads are ignored.
        itimerval interval{};
        interval.it_interval.tv_usec = kPeriodUs;
        interval.it_value.tv_usec = kPeriodUs;
        if (setitimer(ITIMER_PROF, &interval, nullptr) == 0) {
            m_armed = Armed::ProcessTimer;
            return true;
        }
        error = std::string("no profiling timer: ") + std::strerror(errno);
        // The store was already published, so it is withdrawn before reporting failure.
        g_store.store(nullptr, std::memory_order_release);
        return false;
    }

    void stop() {
#if defined(__linux__)
        if (m_armed == Armed::ThreadTimer)
            timer_delete(m_timer);
#endif
        if (m_armed == Armed::ProcessTimer) {
            itimerval off{};
            setitimer(ITIMER_PROF, &off, nullptr);
        }
        m_armed = Armed::No;
        // Only the store this Sampler published is withdrawn, so a repeated stop changes nothing.
        if (m_store && g_store.load() == m_store.get())
            g_store.store(nullptr, std::memory_order_release);
        // Keeps the compiler from moving later reads of the store before the withdrawal, as seen
        // by a handler on this thread.
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }

    const SampleStore& store() const {
        // Valid only after a successful start, and meant to be read after stop, once the handler
        // no longer writes.
        return *m_store;
    }

private:
    enum class Armed { No, ThreadTimer, ProcessTimer };
    Armed m_armed = Armed::No;
    std::unique_ptr<SampleStore> m_store;
#if defined(__linux__)
    timer_t m_timer{};
#endif
};

// ---------------------------------------------------------------------------
// Symbols.

#if defined(__linux__)
// Function start addresses from the unwind tables' search index, present in
// stripped libraries too, so nameless code still groups per function.
class UnwindIndex {
public:
    UnwindIndex() { dl_iterate_phdr(&UnwindIndex::collect, this); }

    // Start of the function holding `address` in the object loaded at `bias`.
    bool function_start(std::uintptr_t bias, std::uintptr_t address, std::uintptr_t& start) const {
        const auto it = m_tables.find(bias);
        if (it == m_tables.end())
            return false;
        const Table& t = it->second;
        const auto offset = static_cast<std::int64_t>(address - t.header);
        // Entries are sorted by function start. The search finds the first entry starting above
        // the offset, and the one before it holds the address. For starts 0x100, 0x180 and 0x200
        // and offset 0x190, lo ends at 2, so the start is 0x180.
        std::size_t lo = 0, hi = t.count;  // first entry starting above the address
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (t.entries[2 * mid] <= offset)
                lo = mid + 1;
            else
                hi = mid;
        }
        // An address before the first listed function has no start.
        if (lo == 0)
            return false;
        start = t.header + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(t.entries[2 * (lo - 1)]));
        return true;
    }

private:
    struct Table {
        std::uintptr_t header;
        const std::int32_t* entries;  // pairs: function start, entry; relative to the header
        std::size_t count;
    };

    // Called by dl_iterate_phdr for each loaded object, and returning 0 continues to the next one.
    // Headers in any other layout are skipped, which leaves their nameless code grouped by
    // address.
    static int collect(dl_phdr_info* info, std::size_t, void* self) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
            const auto& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_GNU_EH_FRAME)
                continue;
            const auto header = std::uintptr_t(info->dlpi_addr + ph.p_vaddr);
            const auto* bytes = reinterpret_cast<const unsigned char*>(header);
            // Version 1; frame pointer as 4 bytes; count as udata4; table as
            // datarel sdata4: what the linkers write.
            constexpr unsigned char kUdata4 = 0x03, kSdata4 = 0x0b, kDatarelSdata4 = 0x3b;
            // The 12 header bytes must be present: version, three encoding bytes, the frame
            // pointer and the count.
            if (ph.p_memsz < 12 || bytes[0] != 1 ||
                ((bytes[1] & 0x0f) != kUdata4 && (bytes[1] & 0x0f) != kSdata4) || bytes[2] != kUdata4 ||
                bytes[3] != kDatarelSdata4)
                continue;
            std::uint32_t count;
            std::memcpy(&count, bytes + 8, sizeof count);
            // Each entry is two 4-byte values, so the whole table must fit in 12 + count * 8 bytes
            // of the segment.
            if (12 + std::size_t(count) * 8 > ph.p_memsz)
                continue;
            // Keyed by load bias, the same key function_start is given.
            static_cast<UnwindIndex*>(self)->m_tables[std::uintptr_t(info->dlpi_addr)] =
                Table{header, reinterpret_cast<const std::int32_t*>(bytes + 12), count};
        }
        return 0;
    }

    std::unordered_map<std::uintptr_t, Table> m_tables;
};
#endif

class Symbolizer {
public:
    // Index of the function holding `address`, added to `functions` when new.
    std::uint32_t function_of(std::uintptr_t address, std::vector<FunctionCost>& functions) {
        // Results are cached per address, so each distinct frame address is located once.
        if (auto it = m_byAddress.find(address); it != m_byAddress.end())
            return it->second;
        const CodeLocation where = locate_code(address);
        std::string module = where.module.empty() ? std::string("???") : where.module;
        std::string name = where.function;
        // A named function is keyed by its symbol start; a nameless one starts out keyed by its
        // own address.
        std::uintptr_t start = name.empty() ? address : where.start;
#if defined(__linux__)
        // Without a symbol, the unwind index still gives the function start. Every address in one
        // stripped function then maps to one entry, named by its offset from the load bias.
        if (name.empty() && where.found && m_unwind.function_start(where.bias, address, start))
            name = fmt::format("0x{:x}", start - where.bias);
#endif
        if (name.empty())
            name = fmt::format("0x{:x}", address - where.bias);

        // Keyed by module and start, so several addresses in one function share a single
        // FunctionCost.
        auto [it, added] = m_functions.try_emplace({module, start}, std::uint32_t(functions.size()));
        if (added)
            functions.push_back({name, module, 0, 0});
        m_byAddress.emplace(address, it->second);
        return it->second;
    }

private:
    std::unordered_map<std::uintptr_t, std::uint32_t> m_byAddress;
    std::map<std::pair<std::string, std::uintptr_t>, std::uint32_t> m_functions;
#if defined(__linux__)
    UnwindIndex m_unwind;
#endif
};

// Turns the raw stack table into per-function own and cumulative counts and into caller-callee
// edge counts, resolving every address through one Symbolizer.
Profile aggregate(const SampleStore& store) {
    Profile p;
    p.totalSamples = store.samples;
    p.dropped = store.dropped;
    Symbolizer symbols;
    // Stamping avoids clearing seenIn for every stack, and it counts a recursive function's cum
    // once per stack.
    std::vector<std::uint64_t> seenIn;  // stamp of the last stack a function was counted in
    std::vector<std::uint32_t> ids;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stackCalls;
    std::uint64_t stamp = 0;
    for (std::size_t s = 0; s < kTableSize; ++s) {
        const StackSlot& slot = store.stacks[s];
        if (slot.weight == 0)
            continue;
        ++stamp;
        ids.clear();
        for (std::uint32_t k = 0; k < slot.depth; ++k)
            ids.push_back(symbols.function_of(store.pool[slot.offset + k], p.functions));
        // Grows to cover the functions this stack added; new entries start unstamped.
        seenIn.resize(p.functions.size(), 0);
        // Every stored stack holds at least the pc, which is its first frame, so that function
        // receives the own time.
        p.functions[ids.front()].own += slot.weight;
        for (auto id : ids)
            if (seenIn[id] != stamp) {
                seenIn[id] = stamp;
                p.functions[id].cum += slot.weight;
            }
        // A recursive stack repeats calls; each counts once per sample.
        stackCalls.clear();
        for (std::size_t k = 1; k < ids.size(); ++k)
            stackCalls.emplace_back(ids[k], ids[k - 1]);
        std::sort(stackCalls.begin(), stackCalls.end());
        // Sorting and unique leave each distinct edge once, so a stack A, B, A, B counts the edge
        // between A and B once.
        stackCalls.erase(std::unique(stackCalls.begin(), stackCalls.end()), stackCalls.end());
        for (const auto& call : stackCalls)
            p.calls[call] += slot.weight;
    }
    return p;
}
#endif  // !Q_OS_WIN

}  // namespace

// Runs the event loop to its end, sampling it when possible, then writes the profile file in every
// case, with a note when nothing was sampled. Cprof also prints the tables. Returns the event
// loop's exit status.
int run_profiled(QCoreApplication& app, ProfileFormat format) {
    auto logger = logging::get("veltrane");
    const char* fileName = format == ProfileFormat::Cprof ? kCprofFileName : kCallgrindFileName;
    Profile profile;
    int status = 0;
#ifdef Q_OS_WIN
    profile.note = "sampling is not available on this platform";
    logger->warn("Profiling is not available on this platform; running without it");
    status = app.exec();
#else
    Sampler sampler;
    std::string error;
    if (!sampler.start(error)) {
        profile.note = error;
        logger->warn("Profiling is not available ({}); running without it", error);
        status = app.exec();
    } else {
        status = app.exec();
        // Disarming comes before aggregation, so the handler no longer writes while the store is
        // read.
        sampler.stop();
        profile = aggregate(sampler.store());
        if (profile.dropped)
            logger->warn("The profile lost {} samples: too many distinct call stacks", profile.dropped);
    }
#endif

    // The file is written even when sampling was unavailable, and it carries the reason as its
    // note.
    const std::string text = format == ProfileFormat::Cprof ? cprof_text(profile) : callgrind_text(profile);
    std::string writeError;
    if (write_file(fileName, text, writeError))
        logger->info("Profile saved to '{}'", fileName);
    else
        logger->error("Could not save the profile to '{}': {}", fileName, writeError);
    if (format == ProfileFormat::Cprof)
        print_tables(profile);
    return status;
}

}  // namespace veltrane::profiler
