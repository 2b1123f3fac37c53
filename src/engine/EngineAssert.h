#pragma once
// Checks of the engine's invariants, numbered at the top of Journal.h (J1...) and Table.h
// (T1...). They are compiled into debug and sanitizer builds (NDEBUG not defined, or the CMake
// option FATURA_ENGINE_CHECKS on) and out of release builds. A check that fails names the
// invariant it guards and stops the program: going on would write a table whose rules no
// longer hold. A check never depends on what a file holds, only on the engine's own state, so
// damaged or hostile files meet engine errors, never a failed check.
//
//   ENGINE_ASSERT(locks_->holdsTable(), "T2");

#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(FATURA_ENGINE_CHECKS)
#define FATURA_ENGINE_CHECKS_ON 1
#define ENGINE_ASSERT(condition, invariant) \
    ((condition) ? void(0) : ::fatura::engine::invariantBroken(invariant, #condition, __FILE__, __LINE__))
#else
#define FATURA_ENGINE_CHECKS_ON 0
#define ENGINE_ASSERT(condition, invariant) void(0)
#endif

namespace fatura::engine {

// Whether this build checks the invariants.
inline constexpr bool kInvariantChecks = FATURA_ENGINE_CHECKS_ON != 0;

// What a failed check does instead of stopping the program, for the tests that show the checks
// are live: it must not return (it throws). Null: a line on stderr, then abort().
using InvariantHandler = void (*)(const char* invariant, const char* condition);
inline InvariantHandler invariantHandler = nullptr;

[[noreturn]] inline void invariantBroken(const char* invariant, const char* condition, const char* file, int line)
{
    if (invariantHandler)
        invariantHandler(invariant, condition);
    std::fprintf(stderr, "table engine: invariant %s broken: %s (%s:%d)\n", invariant, condition, file, line);
    std::abort();
}

} // namespace fatura::engine
