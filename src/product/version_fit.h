// The version tests of the installed-version gate, without a word: the
// exact test of an installed version against the target, and the window
// test against the two bounds, character by character over seven positions.
// The gate (version_gate.h) adds its messages around them; hfxgen runs the
// same tests to tell a release engineer which installed versions a patch
// will accept.
//
// Call order: none; every function stands alone and allocates nothing that
// outlives it.
#ifndef HFX_PRODUCT_VERSION_FIT_H
#define HFX_PRODUCT_VERSION_FIT_H

// 1 when bare version `installed` passes the exact test against the bare
// target version `target` (an empty minor and "0" count alike), else 0;
// 0 also when either has no major.
int version_exact_fit(const char *installed, const char *target);

// 1 when the window test admits `installed` between the bounds `min` and
// `max`, used exactly as stored (a bound with a name prefix keeps it).
// Positions where `installed` or `min` has ended decide nothing.
int version_window_fit(const char *installed, const char *min, const char *max);

// The gate's decision before the appliance rule: 1 when `installed` (null:
// unknown) has a major and fits the static string `target` exactly or lies
// in the window `min`..`max`, else 0.
int version_tests_pass(const char *installed, const char *target, const char *min, const char *max);

#endif
