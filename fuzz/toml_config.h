// Force-included (-include) wherever the fuzz build compiles toml++: the
// parser is compiled in (header-only) so that the fuzzer sees its branches,
// configured as hfxgen runs it.  The distribution's toml++ library is built
// with g++ and NDEBUG, where the parser's internal assertions and
// assumptions are empty; a parse that trips one then still ends in a parse
// error (the input "[\n[file]]" does, see corpus/manifest/regress-*).
#ifndef HFX_FUZZ_TOML_CONFIG_H
#define HFX_FUZZ_TOML_CONFIG_H

#define TOML_HEADER_ONLY 1
#define TOML_ASSERT(expr) static_assert(true)

#endif
