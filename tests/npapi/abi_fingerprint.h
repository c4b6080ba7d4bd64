// Compile-time helpers for the generated ABI check: the fingerprint of a
// function type ("i2(p8,e4,p8)": a letter per kind and the byte size of each
// return and parameter type) and a token comparison for macro expansions.
// The fingerprint is built with type traits, the way the facts were measured.
#pragma once

#include <cstddef>
#include <type_traits>

namespace kv_abi {

// A short text built at compile time.
struct Text {
  char chars[256] = {};
  std::size_t length = 0;

  constexpr void push(char c) {
    if (length + 1 < sizeof chars) chars[length++] = c;
  }
  constexpr void append(const char* s) {
    while (*s != '\0') push(*s++);
  }
  constexpr void appendNumber(std::size_t n) {
    char digits[24] = {};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (count > 0) push(digits[--count]);
  }
};

constexpr bool equal(const Text& text, const char* expected) {
  std::size_t i = 0;
  for (; i < text.length; ++i) {
    if (expected[i] != text.chars[i]) return false;
  }
  return expected[i] == '\0';
}

template <class T>
constexpr char kindLetter() {
  // bool first: it is integral too, and enums are not.
  if (std::is_same<T, bool>::value) return 'b';
  if (std::is_enum<T>::value) return 'e';
  if (std::is_floating_point<T>::value) return 'f';
  if (std::is_integral<T>::value) return std::is_signed<T>::value ? 'i' : 'u';
  if (std::is_pointer<T>::value) return 'p';
  if (std::is_class<T>::value || std::is_union<T>::value) return 's';
  return '?';
}

template <class T>
constexpr void appendItem(Text& text) {
  using Plain = std::remove_cv_t<T>;
  if constexpr (std::is_void<Plain>::value) {
    text.append("void");
  } else {
    text.push(kindLetter<Plain>());
    text.appendNumber(sizeof(Plain));
  }
}

template <class R, class... Args>
struct SignatureText {
  static constexpr Text text() {
    Text t;
    appendItem<R>(t);
    t.push('(');
    bool first = true;
    // Parameters in declared order; a comma before all but the first.
    ((first ? void(first = false) : t.push(','), appendItem<Args>(t)), ...);
    t.push(')');
    return t;
  }
};

template <class F>
struct Signature;

template <class R, class... Args>
struct Signature<R(Args...)> : SignatureText<R, Args...> {};

#if defined(__i386__)
// On i686 a stdcall function type is a type of its own, which the plain
// pattern above does not match (the entry points on Windows).
template <class R, class... Args>
struct Signature<R __attribute__((stdcall)) (Args...)> : SignatureText<R, Args...> {};
#endif

// The function type behind a function, a pointer to one or a typedef of either.
template <class T>
using FunctionOf = std::remove_pointer_t<std::remove_reference_t<T>>;

template <class T>
constexpr Text signatureOf() {
  return Signature<FunctionOf<T>>::text();
}

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Two macro expansions are the same when their characters match once the
// white space between tokens is ignored (the preprocessor may space tokens
// differently from the measured text).
constexpr bool sameTokens(const char* a, const char* b) {
  for (;;) {
    while (isSpace(*a)) ++a;
    while (isSpace(*b)) ++b;
    if (*a != *b) return false;
    if (*a == '\0') return true;
    ++a;
    ++b;
  }
}

}  // namespace kv_abi

#define KV_ABI_STRINGIFY_(...) #__VA_ARGS__
// Stringifies a macro's full expansion.
#define KV_ABI_EXPANSION(...) KV_ABI_STRINGIFY_(__VA_ARGS__)
