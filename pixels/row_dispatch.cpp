// Chooses the row kernels once, from what the CPU and the operating system
// support. Written out with cpuid and xgetbv because mingw-w64 has no ifunc;
// the choice is a pointer to one of four fixed tables, so the frame
// functions on any thread (the forwarder's streaming thread, the virtual
// camera's frame threads) only load a pointer per frame.
#include "pixels/row_kernels.h"

#include <atomic>

#if defined(_MSC_VER) && defined(_M_X64)
#include <intrin.h>
#elif defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

#if defined(_M_X64) || defined(__x86_64__)
#define ZAV_X86 1

struct CpuidRegisters {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidRegisters cpuid(unsigned leaf, unsigned subleaf) {
    CpuidRegisters r;
#if defined(_MSC_VER)
    int regs[4];
    __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
    r = {static_cast<unsigned>(regs[0]), static_cast<unsigned>(regs[1]), static_cast<unsigned>(regs[2]),
         static_cast<unsigned>(regs[3])};
#else
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
    return r;
}

// XCR0: which register states the operating system saves on a switch.
unsigned long long xgetbv0() {
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    unsigned eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
#endif
}

CpuLevel detect_level() {
    const unsigned max_leaf = cpuid(0, 0).eax;
    if (max_leaf < 1) {
        return CpuLevel::Plain;
    }
    const CpuidRegisters leaf1 = cpuid(1, 0);
    const bool sse2 = (leaf1.edx >> 26) & 1;
    const bool ssse3 = (leaf1.ecx >> 9) & 1;
    const bool osxsave = (leaf1.ecx >> 27) & 1;
    const bool avx = (leaf1.ecx >> 28) & 1;
    if (!sse2) {
        return CpuLevel::Plain;
    }
    if (!ssse3) {
        return CpuLevel::Sse2;
    }
    // AVX2 needs the instructions and an operating system that saves the
    // YMM registers (XCR0 bits 1 and 2, SSE and AVX state).
    if (avx && osxsave && max_leaf >= 7 && (xgetbv0() & 6) == 6 && ((cpuid(7, 0).ebx >> 5) & 1)) {
        return CpuLevel::Avx2;
    }
    return CpuLevel::Ssse3;
}
#else
CpuLevel detect_level() {
    return CpuLevel::Plain;
}
#endif

RowKernels kernels_of(CpuLevel level) {
    RowKernels k;
#if defined(ZAV_X86)
    if (level >= CpuLevel::Sse2) {
        add_sse2_row_kernels(k);
    }
    if (level >= CpuLevel::Ssse3) {
        add_ssse3_row_kernels(k);
    }
    if (level >= CpuLevel::Avx2) {
        add_avx2_row_kernels(k);
    }
#else
    (void)level;
#endif
    return k;
}

// Built on first use (a thread-safe static); they only hold function
// pointers, so building a level the CPU lacks runs none of its code.
const RowKernels* tables() {
    static const RowKernels all[] = {kernels_of(CpuLevel::Plain), kernels_of(CpuLevel::Sse2),
                                     kernels_of(CpuLevel::Ssse3), kernels_of(CpuLevel::Avx2)};
    return all;
}

std::atomic<const RowKernels*> active{nullptr};

}  // namespace

CpuLevel cpu_level() {
    static const CpuLevel level = detect_level();
    return level;
}

const char* cpu_level_name(CpuLevel level) {
    switch (level) {
    case CpuLevel::Plain: return "plain";
    case CpuLevel::Sse2: return "SSE2";
    case CpuLevel::Ssse3: return "SSSE3";
    case CpuLevel::Avx2: return "AVX2";
    }
    return "?";
}

const RowKernels& row_kernels_at(CpuLevel level) {
    const CpuLevel usable = level < cpu_level() ? level : cpu_level();
    return tables()[usable < CpuLevel::Plain ? 0 : static_cast<int>(usable)];
}

const RowKernels& row_kernels() {
    const RowKernels* k = active.load(std::memory_order_acquire);
    if (k == nullptr) {
        // Every thread that gets here picks the same table; the first store
        // wins and a test's choice made in between is kept.
        const RowKernels* best = &row_kernels_at(cpu_level());
        active.compare_exchange_strong(k, best, std::memory_order_acq_rel);
        k = active.load(std::memory_order_acquire);
    }
    return *k;
}

bool use_row_kernels(CpuLevel level) {
    if (level < CpuLevel::Plain || level > cpu_level()) {
        return false;
    }
    active.store(&row_kernels_at(level), std::memory_order_release);
    return true;
}
