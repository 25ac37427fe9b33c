// What the library's entry point does, callable on every platform so that it can be tested.
#pragma once

namespace xamo {

constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;
constexpr unsigned long kThreadAttach = 2;
constexpr unsigned long kThreadDetach = 3;

// Stores `instance` as the module handle when `reason` is process attach; always returns 1.
int HandleEntryPoint(void* instance, unsigned long reason, void* reserved);

} // namespace xamo
