// The installed-version gate: may this patch be applied to the installed
// product?  The hardware build type, then the installed version against the
// target (an exact test, then a seven-character window between the bounds),
// then the appliance rule: appliances on product 7.6.0.2 or later, and
// storage appliances always, take patches only through their own update
// path, signalled by "-appliance".
//
// Call order: after setup_paths.  check_swl_version() runs
// check_hardware(), get_swl_version(), installed_version_fits() and
// appliance_rule() in this order; the last two are open for callers that
// hold the versions already.
#ifndef HFX_PRODUCT_VERSION_GATE_H
#define HFX_PRODUCT_VERSION_GATE_H

// The support article named by the appliance rule's refusal; set by the
// build (HFX_SUPPORT_ARTICLE_URL), with a default in version_gate.cc.
extern const char *const g_support_article_url;

// 1 when installation may go on, 0 after printing why not.
int check_swl_version(void);

// The version tests: 1 when `installed` (null: unknown) fits the static
// string `target` exactly or lies in the window `min`..`max`; 0 after the
// failure report.  An installed version without a major (empty or partial)
// never passes the window.
int installed_version_fits(const char *installed, const char *target, const char *min,
                           const char *max);

// Applies the appliance rule to the version tests' `result` for
// `installed` (null: unknown); returns the gate's result, printing the
// refusal when it holds the result back.
int appliance_rule(int result, const char *installed);

#endif
