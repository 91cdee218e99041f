// The prelude of every installer source, force-included by the build before
// anything else: the C headers that declare the banned functions first, then
// the ban itself, so that strcpy and its kind fail to compile in every file.
#ifndef HFX_COMMON_PRELUDE_H
#define HFX_COMMON_PRELUDE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "banned.h"

#endif
