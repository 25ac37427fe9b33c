// Inputs shared by the benchmarks: built once, deterministic, so that runs compare.
#pragma once

#include <cstddef>
#include <string>

namespace xamo::bench {

// The size most benchmarks work on.
constexpr std::size_t kLargeInput = 64u << 20;

// `size` pseudo-random octets, every value equally likely.
const std::string& RandomOctets(std::size_t size);

// `size` octets of mail-like text: words of ASCII letters with some punctuation and an occasional
// Latin-1 letter, in lines of about 70 characters ended by CR LF.
const std::string& MailText(std::size_t size);

} // namespace xamo::bench
