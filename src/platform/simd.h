// The processor's vector instructions, for the loops that scan and decode text: SSE2 where the
// target has it (every x86-64 processor, and the processors the 32-bit Windows build requires).
// Code that uses them tests XAMO_SSE2 and keeps a plain loop for other targets.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#define XAMO_SSE2 1
#endif
