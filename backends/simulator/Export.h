// Marks the library entries: C names, visible outside the library.
#pragma once

#include <type_traits>

#if defined(_WIN32)
#define SIMULATOR_ENTRY extern "C" __declspec(dllexport)
#else
#define SIMULATOR_ENTRY extern "C" __attribute__((visibility("default")))
#endif

// Fails the build when an entry is missing or differs from its declared type.
#define SIMULATOR_CHECK_ENTRY(name) \
  static_assert(std::is_same_v<decltype(&name), FunType_##name>, #name " differs from its type");
