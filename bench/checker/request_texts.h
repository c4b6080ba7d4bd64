// Request texts of typical shapes for the checker's benchmark, each about
// the given size.
#pragma once

#include <cstddef>
#include <string>

// Objects with short keys, strings, numbers, literals and nesting, as
// automation commands look.
std::string mixedRequest(size_t size);
// One long string value: the checker's cheapest state.
std::string stringRequest(size_t size);
// An array of numbers with fractions and exponents: the number states.
std::string numberRequest(size_t size);
